// What a creation says, through the reporter it is given: the verbose
// lines and the messages of the drivers, the scanner and the walk, in
// their order, and which of them are losses, on small real trees.
#include <gtest/gtest.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "create/creation.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/results.h"
#include "platform/scratch_dir_test_util.h"
#include "platform/streams.h"

namespace vorn {
namespace {

// Every loss, note and verbose line in the order they were said, each
// marked with its kind ("loss: ", "note: ", "line: "; the line without
// its "\n").
class SaidInOrder final : public Reporter {
 public:
  std::vector<std::string> said;
  void output(const char*, size_t) override { said.push_back("output"); }

 protected:
  void lossText(const char* text) override { said.push_back(std::string("loss: ") + text); }
  void noteText(const char* text) override { said.push_back(std::string("note: ") + text); }
  void lineText(const char* text) override {
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    said.push_back("line: " + line);
  }
};

struct Said {
  CreationResult result;
  uint64_t losses;  // counted by the reporter during the creation
  std::vector<std::string> said;
};

const ThreadCounts kReaders = {1, 4, 0, true, kUnknownMachineWorkersMemory};
const ThreadCounts kManyReaders = {2, 16, 0, true, kUnknownMachineWorkersMemory};

std::string reason(int number) {
  return errorText(number);
}

class CreationMessages : public testing::ScratchDirTest {
 protected:
  // Creates `arc` (beside the tree) from `argument`, stored, or
  // compressed with `windowLog` when `level` is not 0.
  Said create(const std::string& argument, const ThreadCounts& threads, int32_t level = 0,
              int32_t windowLog = 23, const std::string& archiveName = "arc") {
    SaidInOrder reporter;
    reporter.loss("from before");  // a loss of an earlier operation is not this one's
    reporter.said.clear();
    std::FILE* archive = openOutputFile(at(archiveName).c_str());
    EXPECT_NE(archive, nullptr);
    if (!archive) return Said{CreationResult::kStopped, 0, {}};
    const uint64_t before = reporter.losses();
    CreationResult result = level == 0
                                ? createStoredArchive(archive, argument.c_str(), threads, &reporter)
                                : createCompressedArchive(archive, argument.c_str(), level,
                                                          windowLog, threads, &reporter);
    EXPECT_EQ(closeFile(archive), Outcome::kDone);
    return Said{result, reporter.losses() - before, reporter.said};
  }

  // A file made through its directory: its path may be longer than a
  // path call takes.
  static void createIn(const std::string& directory, const char* name, const std::string& data) {
    DirectoryStream* in = openDirectory(directory.c_str());
    ASSERT_NE(in, nullptr) << lastErrorText();
    CreateResult made;
    FileHandle file = createFileIn(in, name, &made);
    ASSERT_NE(file, kNoFile) << lastErrorText();
    EXPECT_EQ(writeFile(file, data.data(), data.size()), Outcome::kDone);
    EXPECT_EQ(closeFileHandle(file), Outcome::kDone);
    closeDirectory(in);
  }
};

TEST_F(CreationMessages, EveryEntryItsLineThenTheTotals) {
  makeDir("src");
  write("src/a.txt", "hi");
  makeDir("src/d");
  write("src/d/b", "");
  const std::string src = at("src");
  const std::vector<std::string> expected = {
      "line: !F!0!" + src + "/a.txt!6!", "line: !D!0!" + src + "/d!0!",
      "line: !F!2!" + src + "/d/b!4!", "line: N_files=3", "line: n_bytes=16"};
  for (const ThreadCounts& threads : {kOneThread, kReaders}) {
    for (int32_t level : {0, 3}) {
      Said run = create(src + "/", threads, level);
      EXPECT_EQ(run.result, CreationResult::kComplete);
      EXPECT_EQ(run.losses, 0u);
      EXPECT_EQ(run.said, expected) << "readers " << threads.readers << ", level " << level;
    }
  }
}

TEST_F(CreationMessages, TheArchiveInItsOwnTreeIsANote) {
  makeDir("src");
  write("src/a", "first");
  write("src/z", "last");
  const std::string src = at("src");
  for (const ThreadCounts& threads : {kOneThread, kReaders}) {
    Said run = create(src + "/", threads, 0, 23, "src/arc");
    EXPECT_EQ(run.result, CreationResult::kComplete);
    EXPECT_EQ(run.losses, 0u);
    EXPECT_EQ(run.said, (std::vector<std::string>{
                            "line: !F!0!" + src + "/a!9!",
                            "note: skipping " + src + "/arc: it is the archive being written",
                            "line: !F!0!" + src + "/z!8!", "line: N_files=2", "line: n_bytes=8"}));
  }
}

TEST_F(CreationMessages, ARootThatCannotBeOpenedIsALossAndAnEmptyArchive) {
  const std::string missing = at("missing");
  Said run = create(missing + "/", kOneThread);
  EXPECT_EQ(run.result, CreationResult::kIncomplete);
  EXPECT_EQ(run.losses, 1u);
  EXPECT_EQ(run.said, (std::vector<std::string>{
                          "loss: cannot open directory " + missing + ": " + reason(ENOENT),
                          "line: N_files=0", "line: n_bytes=0"}));
}

// A dangling link cannot be opened (root too); a link to the directory it
// lies in is recorded and not entered; a FIFO is skipped with a note; a
// file without rights cannot be opened where that keeps this process out.
// Each message in its entry's place, among the lines.
TEST_F(CreationMessages, LossesAndNotesInTheirPlaces) {
  makeDir("src");
  const std::string src = at("src");
  write("src/a", "first");
  write("src/z", "last");
  if (makeLink("nowhere", at("src/dangling").c_str()) != Outcome::kDone ||
      makeLink(".", at("src/loop").c_str()) != Outcome::kDone ||
      makeFifo(at("src/pipe").c_str()) != Outcome::kDone)
    GTEST_SKIP() << "no links or FIFOs here";
  write("src/secret", "hidden");
  const bool unreadable = makeUnreadable(at("src/secret").c_str());
  std::vector<std::string> expected = {
      "line: !F!0!" + src + "/a!9!",
      "loss: cannot open " + src + "/dangling: " + reason(ENOENT),
      "line: !F!0!" + src + "/dangling!4!",
      "line: !D!0!" + src + "/loop!0!",
      "loss: not entering " + src + "/loop: it is the directory " + src + " again (a link loop)",
      "note: skipping " + src + "/pipe: not a regular file or directory"};
  if (unreadable) expected.push_back("loss: cannot open " + src + "/secret: " + reason(EACCES));
  expected.push_back("line: !F!0!" + src + "/secret!" + (unreadable ? "4" : "10") + "!");
  // Records: parent, type, name and its end; 4 + 11 + 7 + 9 + 4 bytes.
  expected.insert(expected.end(),
                  {"line: !F!0!" + src + "/z!8!", "line: N_files=5", "line: n_bytes=35"});
  for (const ThreadCounts& threads : {kOneThread, kReaders}) {
    Said run = create(src + "/", threads);
    EXPECT_EQ(run.result, CreationResult::kIncomplete);
    EXPECT_EQ(run.losses, unreadable ? 3u : 2u);
    EXPECT_EQ(run.said, expected) << "readers " << threads.readers;
  }
}

// Enough files that the readers read ahead of the scanner: what it says
// is the same, in the same order, whatever the readers found first.
TEST_F(CreationMessages, TheReadersChangeNothingThatIsSaid) {
  makeDir("src");
  const std::string src = at("src");
  for (int k = 0; k < 60; ++k) {
    std::string name = "f" + std::to_string(100 + k);
    write("src/" + name, std::string(static_cast<size_t>(k) * 1500, 'x'));
  }
  const bool links = makeLink("nowhere", at("src/f120-dangling").c_str()) == Outcome::kDone &&
                     makeFifo(at("src/f130-pipe").c_str()) == Outcome::kDone;
  const bool unreadable = makeUnreadable(at("src/f110").c_str());
  Said one = create(src + "/", kOneThread);
  EXPECT_EQ(one.result,
            links || unreadable ? CreationResult::kIncomplete : CreationResult::kComplete);
  EXPECT_EQ(one.losses, (links ? 1u : 0u) + (unreadable ? 1u : 0u));
  ASSERT_GE(one.said.size(), 62u);
  EXPECT_EQ(one.said[0], "line: !F!0!" + src + "/f100!4!");
  for (const ThreadCounts& threads : {kReaders, kManyReaders}) {
    for (int32_t level : {0, 1}) {
      Said run = create(src + "/", threads, level);
      EXPECT_EQ(run.result, one.result);
      EXPECT_EQ(run.losses, one.losses);
      EXPECT_EQ(run.said, one.said) << "readers " << threads.readers << ", level " << level;
    }
  }
}

// Entries whose path would pass 4095 bytes are left out, each a loss; the
// rest of their directory is archived.
TEST_F(CreationMessages, APathLongerThan4095BytesIsSkipped) {
  makeDir("src");
  const std::string src = at("src");
  std::string deep = "src";
  for (char level = 'a'; level < 'a' + 16; ++level) {
    deep += "/" + std::string(250, level);
    // Wine keeps Windows paths below its own limit of the host's path,
    // which its prefix shortens.
    if (makeDirectory(at(deep).c_str()) != Outcome::kDone)
      GTEST_SKIP() << "this system holds no path of " << at(deep).size() << " bytes here";
  }
  const std::string deepPath = at(deep);
  ASSERT_LT(deepPath.size() + 3, 4096u);
  createIn(deepPath, "ok", "1");
  const std::string longName(200, 'z');
  createIn(deepPath, longName.c_str(), "2");
  Said run = create(src + "/", kOneThread);
  EXPECT_EQ(run.result, CreationResult::kIncomplete);
  EXPECT_EQ(run.losses, 1u);
  ASSERT_EQ(run.said.size(), 16u + 1 + 1 + 2);
  EXPECT_EQ(run.said[15], "line: !D!15!" + deepPath + "!0!");
  EXPECT_EQ(run.said[16], "line: !F!16!" + deepPath + "/ok!5!");
  EXPECT_EQ(run.said[17],
            "loss: skipping " + deepPath + "/" + longName + ": the path is longer than 4095 bytes");
  EXPECT_EQ(run.said[18], "line: N_files=17");
}

TEST_F(CreationMessages, ACompressorThatCannotBeSetUpStopsWithALoss) {
  makeDir("src");
  write("src/a", "first");
  Said run = create(at("src") + "/", kOneThread, 3, 40);
  EXPECT_EQ(run.result, CreationResult::kStopped);
  EXPECT_EQ(run.losses, 1u);
  EXPECT_EQ(run.said,
            (std::vector<std::string>{std::string("loss: cannot set up zstd compression: ") +
                                      ZSTD_getErrorString(ZSTD_error_parameter_outOfBound)}));
}

}  // namespace
}  // namespace vorn
