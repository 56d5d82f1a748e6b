// Test-only fixture: a scratch directory opened as a DirectoryStream, and
// helpers that create, read and list entries through the calls inside an
// open directory.
#ifndef VORN_PLATFORM_OPEN_DIRECTORY_TEST_UTIL_H
#define VORN_PLATFORM_OPEN_DIRECTORY_TEST_UTIL_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/file_holes.h"
#include "platform/files.h"
#include "platform/path_calls_test_util.h"
#include "platform/results.h"
#include "platform/scratch_dir_test_util.h"

namespace vorn {
namespace testing {

class OpenDirectoryTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    root = openDirectory(dir.c_str());
    ASSERT_NE(root, nullptr) << lastErrorText();
  }
  void TearDown() override {
    closeDirectory(root);
    ScratchDirTest::TearDown();
  }

  // Creates `name` in `in` holding `data`; false when the create failed.
  static bool create(DirectoryStream* in, const char* name, const std::string& data) {
    CreateResult result;
    FileHandle file = createFileIn(in, name, &result);
    if (file == kNoFile) return false;
    EXPECT_EQ(result, CreateResult::kCreated);
    EXPECT_EQ(writeFile(file, data.data(), data.size()), Outcome::kDone);
    EXPECT_EQ(closeFileHandle(file), Outcome::kDone);
    return true;
  }

  // The file's bytes, read in small pieces, or "<missing>".
  static std::string contents(DirectoryStream* in, const char* name) {
    InputFile opened;
    FileHandle file = openFileIn(in, name, &opened);
    if (file == kNoFile) return "<missing>";
    std::string data;
    char piece[5];
    size_t n;
    while ((n = readFile(file, piece, sizeof piece)) != 0 && n != kReadFailed)
      data.append(piece, n);
    EXPECT_NE(n, kReadFailed);
    EXPECT_EQ(closeFileHandle(file), Outcome::kDone);
    return data;
  }

  // The file's bytes, read in large pieces, or "<missing>".
  std::string bytesOf(const char* name) const {
    InputFile opened;
    FileHandle file = openFileIn(root, name, &opened);
    if (file == kNoFile) return "<missing>";
    std::string data;
    std::vector<char> block(1 << 20);
    size_t n;
    while ((n = readFile(file, block.data(), block.size())) != 0 && n != kReadFailed)
      data.append(block.data(), n);
    EXPECT_NE(n, kReadFailed);
    closeFileHandle(file);
    return data;
  }

  // Whether this file system shows holes: a file only given its length is
  // one hole where it does.
  bool holesShow() const {
    CreateResult created;
    FileHandle file = createFileIn(root, "hole-probe", &created);
    if (file == kNoFile) return false;
    bool lengthSet =
        allowHoles(file) == Outcome::kDone && setFileLength(file, 1 << 20) == Outcome::kDone;
    closeFileHandle(file);
    std::vector<ByteRange> ranges;
    bool shown = lengthSet && dataRangesOf(at("hole-probe").c_str(), &ranges) && ranges.empty();
    removeIn(root, "hole-probe");
    return shown;
  }

  // The rest of the listing of `in`, without "." and "..".
  static std::map<std::string, EntryKind> listing(DirectoryStream* in) {
    std::map<std::string, EntryKind> seen;
    while (DirectoryEntry* e = readDirectoryEntry(in)) seen[e->name] = e->kind;
    EXPECT_FALSE(listingFailed(in));
    seen.erase(".");
    seen.erase("..");
    return seen;
  }

  static std::map<std::string, EntryKind> listingOf(const std::string& path) {
    DirectoryStream* in = openDirectory(path.c_str());
    EXPECT_NE(in, nullptr) << path;
    if (!in) return {};
    std::map<std::string, EntryKind> seen = listing(in);
    closeDirectory(in);
    return seen;
  }

  DirectoryStream* root = nullptr;
};

}  // namespace testing
}  // namespace vorn

#endif
