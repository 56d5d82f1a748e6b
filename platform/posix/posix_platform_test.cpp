#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/directories.h"
#include "platform/files.h"
#include "platform/path_calls_test_util.h"
#include "platform/results.h"
#include "platform/streams.h"

namespace vorn {
namespace {

// Each test works inside a fresh temporary directory, which is also the
// current directory so that relative names like "-x" can be tried.
class PosixPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorn-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // The old directory is saved before chdir, because TearDown needs it to get back.
    ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    // Steps out before deleting, so the process is not left in a directory that no longer exists.
    ASSERT_EQ(chdir(oldCwd_), 0);
    std::string command = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // A failed ASSERT leaves just this helper, not the calling test, which goes on and fails at its
  // own checks.
  static void writeFile(const char* name, const std::string& text) {
    std::FILE* f = openOutputFile(name);
    ASSERT_NE(f, nullptr) << name;
    ASSERT_EQ(writeBytes(f, text.data(), text.size()), Outcome::kDone);
    ASSERT_EQ(closeFile(f), Outcome::kDone);
  }
  // Returns "<missing>" when the file cannot be opened, which keeps that case apart from an empty
  // file. Inside the tests this name hides vorn::readFile, hence the qualified calls further down.
  static std::string readFile(const char* name) {
    std::FILE* f = openInputFile(name);
    if (!f) return "<missing>";
    std::string text;
    char block[7];  // several reads, the last one short
    // "new content" has 11 bytes, so it takes at least two non-empty reads before the zero that
    // ends the loop.
    for (size_t n; (n = readBytes(f, block, sizeof block)) > 0;) text.append(block, n);
    // Zero bytes can mean the end or an error; asking the stream tells which, and that has to
    // happen before it is closed.
    EXPECT_FALSE(readFailed(f));
    closeFile(f);
    return text;
  }

  std::string root_;
  char oldCwd_[4096];
};

TEST(PosixErrors, AFullDiskAndAnExceededQuotaMeanNoRoom) {
  EXPECT_EQ(noRoomIn(ENOSPC), NoRoom::kFull);
  EXPECT_EQ(noRoomIn(EDQUOT), NoRoom::kQuota);
  for (int other : {0, EIO, EACCES, EROFS, EFBIG}) EXPECT_EQ(noRoomIn(other), NoRoom::kNo) << other;
}

TEST_F(PosixPlatform, HyphenIsAStandardStreamOnlyWhenAlone) {
  EXPECT_EQ(openInputFile("-"), stdin);
  EXPECT_EQ(openOutputFile("-"), stdout);
  EXPECT_EQ(openInputFile("-x"), nullptr);  // a file name like any other: missing
  writeFile("-x", "dash x");
  writeFile("./-", "dot slash dash");
  EXPECT_EQ(readFile("-x"), "dash x");
  EXPECT_EQ(readFile("./-"), "dot slash dash");
}

TEST_F(PosixPlatform, OutputFileTruncatesAndReadEndsAtZero) {
  writeFile("f", "a longer first content");
  writeFile("f", "short");
  EXPECT_EQ(readFile("f"), "short");
  // Nothing is written here, so the empty result shows that opening alone truncates.
  std::FILE* f = openOutputFile("f");
  ASSERT_NE(f, nullptr);
  closeFile(f);
  EXPECT_EQ(readFile("f"), "");
}

TEST_F(PosixPlatform, ReadingADirectoryFailsAsEndOfInput) {
  ASSERT_EQ(makeDirectory("d"), Outcome::kDone);
  std::FILE* f = openInputFile("d");
  ASSERT_NE(f, nullptr);  // fopen accepts it; the read is what fails
  char block[16];
  EXPECT_EQ(readBytes(f, block, sizeof block), 0u);
  EXPECT_TRUE(readFailed(f));
  closeFile(f);
}

TEST_F(PosixPlatform, OpenDirectoryRejectsEmptyMissingAndFiles) {
  writeFile("file", "x");
  EXPECT_EQ(openDirectory(""), nullptr);
  EXPECT_EQ(openDirectory("missing"), nullptr);
  EXPECT_EQ(openDirectory("file"), nullptr);
}

TEST_F(PosixPlatform, DirectoryEntryKinds) {
  ASSERT_EQ(makeDirectory("tree"), Outcome::kDone);
  ASSERT_EQ(makeDirectory("tree/sub"), Outcome::kDone);
  writeFile("tree/regular", "r");
  // Link targets resolve from the link's own directory: "sub" inside tree means tree/sub.
  ASSERT_EQ(symlink("sub", "tree/link-to-dir"), 0);
  ASSERT_EQ(symlink("regular", "tree/link-to-file"), 0);
  ASSERT_EQ(symlink("nowhere", "tree/dangling"), 0);
  ASSERT_EQ(mkfifo("tree/fifo", 0600), 0);

  // Holds copies of the fields, so the checks need no entry once the stream has moved on or
  // closed.
  struct Seen {
    EntryKind kind;
    bool special;
  };
  std::map<std::string, Seen> seen;
  DirectoryStream* dir = openDirectory("tree");
  ASSERT_NE(dir, nullptr);
  for (DirectoryEntry* e; (e = readDirectoryEntry(dir)) != nullptr;)
    seen[e->name] = Seen{e->kind, e->special};
  EXPECT_EQ(readDirectoryEntry(dir), nullptr);  // stays at the end
  EXPECT_EQ(closeDirectory(dir), Outcome::kDone);

  // Six created names plus "." and "..". Checking the count first matters because seen[...] would
  // quietly insert a zeroed record for a name that was not listed.
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen["."].kind, kEntryDirectory);
  EXPECT_EQ(seen[".."].kind, kEntryDirectory);
  EXPECT_EQ(seen["sub"].kind, kEntryDirectory);
  EXPECT_EQ(seen["regular"].kind, kEntryOther);
  EXPECT_FALSE(seen["regular"].special);
  EXPECT_EQ(seen["fifo"].kind, kEntryOther);
  EXPECT_TRUE(seen["fifo"].special);
  for (const char* link : {"link-to-dir", "link-to-file", "dangling"})
    EXPECT_EQ(seen[link].kind, kEntryLink) << link;
  // The type query follows links.
  EXPECT_TRUE(isDirectoryPath("tree/link-to-dir"));
  EXPECT_FALSE(isDirectoryPath("tree/link-to-file"));
  EXPECT_FALSE(isDirectoryPath("tree/dangling"));
  EXPECT_TRUE(isDirectoryPath("tree/sub"));
  EXPECT_FALSE(isDirectoryPath("tree/regular"));
  EXPECT_EQ(queryPathType("tree/link-to-file"), PathType::kRegularFile);
  EXPECT_EQ(queryPathType("tree/fifo"), PathType::kOther);
  // The type query follows the link and finds nothing, while pathExists uses lstat and sees the
  // link itself.
  EXPECT_EQ(queryPathType("tree/dangling"), PathType::kMissing);
  EXPECT_TRUE(pathExists("tree/dangling"));
  EXPECT_FALSE(pathExists("tree/nothing"));
}

TEST_F(PosixPlatform, EntryIndexIsTheEntrysOwn) {
  ASSERT_EQ(makeDirectory("tree"), Outcome::kDone);
  ASSERT_EQ(makeDirectory("tree/sub"), Outcome::kDone);
  writeFile("tree/regular", "r");
  ASSERT_EQ(symlink("regular", "tree/link"), 0);
  std::map<std::string, uint64_t> index;
  DirectoryStream* dir = openDirectory("tree");
  ASSERT_NE(dir, nullptr);
  for (DirectoryEntry* e; (e = readDirectoryEntry(dir)) != nullptr;) index[e->name] = e->index;
  // Taken while the directory stream is still open, since the name is looked up relative to it.
  FileIdentity linkItself = identityIn(dir, "link");
  closeDirectory(dir);
  EXPECT_EQ(index["regular"], identityOfPath("tree/regular").index);
  EXPECT_EQ(index["sub"], identityOfPath("tree/sub").index);
  EXPECT_EQ(index["."], identityOfPath("tree").index);
  // A link's index is its own; the identity query follows it.
  EXPECT_EQ(index["link"], linkItself.index);
  EXPECT_NE(index["link"], identityOfPath("tree/link").index);
}

// What is opened is judged on its descriptor, whatever the listing said:
// a FIFO put where a file was listed opens without waiting for a writer
// and is refused, and so is a device reached through a link.
TEST_F(PosixPlatform, OnlyRegularFilesAreOpenedForReading) {
  writeFile("swapped", "listed as a file");
  writeFile("file", "12345");
  ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
  ASSERT_EQ(makeDirectory("dir"), Outcome::kDone);
  DirectoryStream* here = openDirectory(".");
  ASSERT_NE(here, nullptr);
  std::map<std::string, DirectoryEntry> listed;
  for (DirectoryEntry* e; (e = readDirectoryEntry(here)) != nullptr;) listed[e->name] = *e;
  EXPECT_EQ(listed["swapped"].kind, kEntryOther);
  EXPECT_FALSE(listed["swapped"].special);
  // The listing is already copied, so from here on it describes a regular file that a FIFO has
  // replaced.
  ASSERT_EQ(unlink("swapped"), 0);
  ASSERT_EQ(mkfifo("swapped", 0600), 0);
  alarm(20);  // an open that waits ends the test here rather than hanging it
  InputFile opened;
  EXPECT_EQ(openFileIn(here, "swapped", &opened), kNoFile);
  EXPECT_EQ(opened.result, InputOpen::kNotRegularFile);
  EXPECT_EQ(openFileIn(here, "zero", &opened), kNoFile);
  EXPECT_EQ(opened.result, InputOpen::kNotRegularFile);
  alarm(0);
  // A directory counts as a failed open with EISDIR, not as kNotRegularFile. The text comes from
  // errno, so it is checked straight after the open.
  EXPECT_EQ(openFileIn(here, "dir", &opened), kNoFile);
  EXPECT_EQ(opened.result, InputOpen::kFailed);
  EXPECT_STREQ(lastErrorText(), std::strerror(EISDIR));
  EXPECT_EQ(openFileIn(here, "missing", &opened), kNoFile);
  EXPECT_EQ(opened.result, InputOpen::kFailed);
  EXPECT_STREQ(lastErrorText(), std::strerror(ENOENT));

  FileHandle file = openFileIn(here, "file", &opened);
  ASSERT_NE(file, kNoFile);
  EXPECT_EQ(opened.result, InputOpen::kOpened);
  EXPECT_EQ(opened.size, 5u);
  EXPECT_TRUE(sameFile(opened.identity, identityOfPath("file")));
  char bytes[16];
  EXPECT_EQ(vorn::readFile(file, bytes, sizeof bytes), 5u);  // the flag does not get in the way
  EXPECT_EQ(vorn::readFile(file, bytes, sizeof bytes), 0u);
  closeFileHandle(file);
  closeDirectory(here);
}

// A size is exact only for a regular file of a local file system on its
// directory's own device: not for a proc file (size 0, made as it is
// read), nor for a file of another device reached from there. A file of
// the kernel's pseudo file systems has a made-up size, whether its
// directory lies there too or it is reached through a link.
TEST_F(PosixPlatform, SizesAreExactOnlyOnTheDirectorysLocalFileSystem) {
  struct statfs fs;
  if (statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable tmpfs at /dev/shm";
  char pattern[] = "/dev/shm/vorn-platform-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string shm = pattern;
  writeFile((shm + "/local").c_str(), "on tmpfs");
  writeFile("elsewhere", "on the test's own directory");
  ASSERT_EQ(symlink((root_ + "/elsewhere").c_str(), (shm + "/far").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/status", (shm + "/status").c_str()), 0);
  const char* const sysFile = "/sys/kernel/mm/transparent_hugepage/enabled";
  const bool sys =
      statfs("/sys", &fs) == 0 && fs.f_type == SYSFS_MAGIC && access(sysFile, R_OK) == 0;
  if (sys) {
    ASSERT_EQ(symlink(sysFile, (shm + "/sys").c_str()), 0);
  }
  struct stat here;
  struct stat there;
  ASSERT_EQ(stat(".", &here), 0);
  ASSERT_EQ(stat(shm.c_str(), &there), 0);
  struct Case {
    const char* directory;
    const char* name;
    bool exact;
    bool madeUp;
  };
  const Case cases[] = {
      {shm.c_str(), "local", true, false},
      {shm.c_str(), "far", here.st_dev == there.st_dev, false},
      {shm.c_str(), "status", false, true},
      {"/proc/self", "status", false, true},
      {shm.c_str(), sys ? "sys" : nullptr, false, true},
      {"/sys/kernel/mm/transparent_hugepage", sys ? "enabled" : nullptr, false, true},
  };
  for (const Case& c : cases) {
    if (!c.name) continue;
    SCOPED_TRACE(std::string(c.directory) + "/" + c.name);
    DirectoryStream* dir = openDirectory(c.directory);
    ASSERT_NE(dir, nullptr);
    InputFile opened;
    FileHandle file = openFileIn(dir, c.name, &opened);
    ASSERT_NE(file, kNoFile);
    EXPECT_EQ(opened.sizeIsExact, c.exact);
    EXPECT_EQ(opened.sizeIsMadeUp, c.madeUp);
    if (std::string(c.name) == "status") {
      EXPECT_EQ(opened.size, 0u);
    }
    closeFileHandle(file);
    closeDirectory(dir);
  }
  std::string command = "rm -rf '" + shm + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// A read that would wait fails at once instead, and leaves the descriptor
// as it was. Shown on a pipe opened without blocking, whose writer is
// still there: a descriptor that waits for certain on every system.
TEST_F(PosixPlatform, AnInputFileReadNeverWaits) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  int reader = open("pipe", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  int writer = open("pipe", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  alarm(20);  // a read that waits ends the test here rather than hanging it
  char bytes[16];
  errno = 0;
  EXPECT_EQ(readInputFile(reader, bytes, sizeof bytes), kReadFailed);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_NE(fcntl(reader, F_GETFL) & O_NONBLOCK, 0) << "the descriptor is left non-blocking";
  ASSERT_EQ(write(writer, "abc", 3), 3);
  EXPECT_EQ(readInputFile(reader, bytes, sizeof bytes), 3u);
  EXPECT_EQ(readInputFile(reader, bytes, sizeof bytes), kReadFailed);
  EXPECT_EQ(errno, EAGAIN);
  alarm(0);
  close(writer);
  EXPECT_EQ(readInputFile(reader, bytes, sizeof bytes), 0u) << "no writer: the end";
  close(reader);
}

TEST_F(PosixPlatform, RenameRemoveAndMakeDirectory) {
  writeFile("old", "new content");
  writeFile("target", "old content");
  EXPECT_EQ(renameFile("old", "target"), Outcome::kDone);  // replaces the existing file
  EXPECT_EQ(readFile("target"), "new content");
  EXPECT_EQ(readFile("old"), "<missing>");
  EXPECT_EQ(renameFile("old", "again"), Outcome::kFailed);

  EXPECT_EQ(makeDirectory("dir"), Outcome::kDone);
  EXPECT_EQ(makeDirectory("dir"), Outcome::kFailed);  // exists already
  EXPECT_TRUE(isDirectoryPath("dir"));
  writeFile("dir/inside", "x");
  EXPECT_EQ(removeFile("dir"), Outcome::kFailed);  // not empty
  EXPECT_EQ(removeFile("dir/inside"), Outcome::kDone);
  EXPECT_EQ(removeFile("dir"), Outcome::kDone);  // empty directories go too
  EXPECT_FALSE(pathExists("dir"));
}

TEST_F(PosixPlatform, SameFileUnderTwoNames) {
  writeFile("file", "x");
  ASSERT_EQ(symlink("file", "alias"), 0);
  writeFile("other", "x");
  std::FILE* f = openInputFile("alias");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(sameFile(identityOfStream(f), identityOfPath("file")));
  // Both files contain "x": identity goes by device and inode, not by content.
  EXPECT_FALSE(sameFile(identityOfStream(f), identityOfPath("other")));
  // Both lookups fail and give {0, 0, false}; equal zeros must not pass for the same file.
  EXPECT_FALSE(sameFile(identityOfPath("missing"), identityOfPath("missing")));
  closeFile(f);
}

TEST_F(PosixPlatform, WriteFailuresAreReported) {
  // Writes to /dev/full fail with ENOSPC, which stands in for a full disk.
  std::FILE* full = openOutputFile("/dev/full");
  ASSERT_NE(full, nullptr);
  // A small write may only fill the buffer: the flush must fail then.
  Outcome written = writeBytes(full, "abc", 3);
  // The flush runs only if the write was accepted into the buffer.
  EXPECT_TRUE(written == Outcome::kFailed || flushStream(full) == Outcome::kFailed);
  // Large enough that it should not fit in the stream's buffer, so the write itself has to report
  // the failure.
  static char block[65536];
  EXPECT_EQ(writeBytes(full, block, sizeof block), Outcome::kFailed);
  closeFile(full);
}

}  // namespace
}  // namespace vorn
