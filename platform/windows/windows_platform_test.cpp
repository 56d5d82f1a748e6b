// The Windows half on a real file system (under wine in the build): deep
// trees past the classic path limit, names the system rewrites, device
// names, links and junctions, and the reasons of failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/directories.h"
#include "platform/files.h"
#include "platform/open_directory_test_util.h"
#include "platform/path_calls_test_util.h"
#include "platform/results.h"
#include "platform/streams.h"
#include "platform/windows/system_path.h"
#include "platform/windows/windows_errors.h"

namespace vorn {
namespace {

// Forty units a level: twenty levels reach past 800 units.
const std::string kLevel = "level-of-a-deep-tree-like-node_modules-0";
constexpr int kLevels = 20;

class WindowsPlatform : public testing::OpenDirectoryTest {
 protected:
  // Makes `levels` nested directories below `from` and opens the deepest;
  // `path` gets its path.
  DirectoryStream* descend(DirectoryStream* from, int levels, std::string* path) {
    DirectoryStream* at = from;
    for (int i = 0; i < levels; ++i) {
      EXPECT_EQ(makeDirectoryIn(at, kLevel.c_str()), MakeResult::kMade) << i;
      OpenResult result;
      DirectoryStream* next = openDirectoryIn(at, kLevel.c_str(), LinkRule::kRefuse, &result);
      EXPECT_EQ(result, OpenResult::kOpened) << i << ": " << lastErrorText();
      if (at != from) closeDirectory(at);
      if (!next) return nullptr;
      at = next;
      *path += "/" + kLevel;
    }
    return at;
  }
};

TEST_F(WindowsPlatform, DeepTreesPastTheClassicLimit) {
  std::string deep = dir;
  DirectoryStream* bottom = descend(root, kLevels, &deep);
  ASSERT_NE(bottom, nullptr);
  WideText form;
  ASSERT_TRUE(systemPath(deep.c_str(), kClassicPathLimit, &form));
  ASSERT_GT(form.length, 800u);
  EXPECT_EQ(std::wcsncmp(form.c_str(), L"\\\\?\\", 4), 0);

  // Calls inside the deepest directory.
  ASSERT_TRUE(create(bottom, "file", "deep data"));
  EXPECT_EQ(contents(bottom, "file"), "deep data");
  EXPECT_EQ(typeIn(bottom, "file", LinkRule::kRefuse), PathType::kRegularFile);
  EXPECT_EQ(makeDirectoryIn(bottom, "sub"), MakeResult::kMade);
  EXPECT_EQ(renameIn(bottom, "file", bottom, "moved", RenameRule::kNoReplace), Outcome::kDone);
  EXPECT_EQ((listing(bottom)),
            (std::map<std::string, EntryKind>{{"moved", kEntryOther}, {"sub", kEntryDirectory}}));
  InputFile opened;
  FileHandle handle = openFileIn(bottom, "moved", &opened);
  ASSERT_NE(handle, kNoFile);
  EXPECT_TRUE(sameFile(identityOfFile(handle), identityIn(bottom, "moved")));
  EXPECT_TRUE(sameFile(opened.identity, identityIn(bottom, "moved")));
  EXPECT_EQ(opened.size, 9u);
  closeFileHandle(handle);

  // The same entries through whole paths.
  std::string file = deep + "/moved";
  EXPECT_EQ(queryPathType(file.c_str()), PathType::kRegularFile);
  EXPECT_TRUE(isDirectoryPath((deep + "/sub").c_str()));
  EXPECT_TRUE(pathExists(file.c_str()));
  EXPECT_TRUE(sameFile(identityOfPath(file.c_str()), identityIn(bottom, "moved")));
  std::FILE* in = openInputFile(file.c_str());
  ASSERT_NE(in, nullptr) << lastErrorText();
  char bytes[16];
  EXPECT_EQ(readBytes(in, bytes, sizeof bytes), 9u);
  closeFile(in);
  std::FILE* out = openOutputFile((deep + "/written").c_str());
  ASSERT_NE(out, nullptr) << lastErrorText();
  EXPECT_EQ(writeBytes(out, "via path", 8), Outcome::kDone);
  EXPECT_EQ(closeFile(out), Outcome::kDone);
  EXPECT_EQ(contents(bottom, "written"), "via path");
  EXPECT_EQ(renameFile((deep + "/written").c_str(), (deep + "/renamed").c_str()), Outcome::kDone);
  EXPECT_EQ(makeDirectory((deep + "/made").c_str()), Outcome::kDone);
  EXPECT_EQ(removeDirectory((deep + "/made").c_str()), Outcome::kDone);
  EXPECT_EQ(removeFile((deep + "/renamed").c_str()), Outcome::kDone);
  DirectoryStream* again = openDirectory(deep.c_str());
  ASSERT_NE(again, nullptr) << lastErrorText();
  EXPECT_EQ(listing(again).size(), 2u);
  EXPECT_TRUE(sameFile(identityOfDirectory(again), identityOfDirectory(bottom)));
  closeDirectory(again);
  closeDirectory(bottom);
}

// Directories are made with a shorter limit: the level that crosses it
// must still be made.
TEST_F(WindowsPlatform, EveryDepthAroundTheLimitsWorks) {
  std::string path = dir;
  for (int i = 0; i < 80; ++i) {
    std::string name(1 + i % 7, static_cast<char>('a' + i % 26));
    path += "/" + name;
    ASSERT_EQ(makeDirectory(path.c_str()), Outcome::kDone)
        << path.size() << ": " << lastErrorText();
    std::string file = path + "/f";
    std::FILE* out = openOutputFile(file.c_str());
    ASSERT_NE(out, nullptr) << file.size() << ": " << lastErrorText();
    closeFile(out);
    EXPECT_EQ(queryPathType(file.c_str()), PathType::kRegularFile) << file.size();
  }
}

// "dot." and "sp " name "dot" and "sp", whether the path is short or in the
// long form.
TEST_F(WindowsPlatform, TrailingDotsAndSpacesNameTheSameEntryAtAnyDepth) {
  std::string deep = dir;
  DirectoryStream* bottom = descend(root, kLevels, &deep);
  ASSERT_NE(bottom, nullptr);
  for (DirectoryStream* in : {root, bottom}) {
    ASSERT_TRUE(create(in, "dot.", "d"));
    ASSERT_TRUE(create(in, "sp ", "s"));
    CreateResult result;
    EXPECT_EQ(createFileIn(in, "dot", &result), kNoFile);
    EXPECT_EQ(result, CreateResult::kExists);
    EXPECT_EQ(contents(in, "dot"), "d");
    EXPECT_EQ(contents(in, "sp"), "s");
    EXPECT_EQ(makeDirectoryIn(in, "dir. "), MakeResult::kMade);
    OpenResult opened;
    DirectoryStream* sub = openDirectoryIn(in, "dir.", LinkRule::kRefuse, &opened);
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(create(sub, "inner.", "i"));
    closeDirectory(sub);
    std::map<std::string, EntryKind> seen = listing(in);
    seen.erase(kLevel);
    EXPECT_EQ(seen, (std::map<std::string, EntryKind>{
                        {"dot", kEntryOther}, {"sp", kEntryOther}, {"dir", kEntryDirectory}}));
    EXPECT_EQ(removeIn(in, "dot."), Outcome::kDone);
    EXPECT_EQ(removeIn(in, "sp"), Outcome::kDone);
  }
  EXPECT_EQ(queryPathType((deep + "/dir/inner").c_str()), PathType::kRegularFile);
  closeDirectory(bottom);
}

// Inside a directory a device name is an entry like any other: it never
// reaches the device.
TEST_F(WindowsPlatform, DeviceNamesInsideADirectoryReachFiles) {
  for (const char* name : {"nul", "CON.txt", "com1"}) {
    ASSERT_TRUE(create(root, name, name)) << name << ": " << lastErrorText();
    EXPECT_EQ(contents(root, name), name);
    EXPECT_EQ(typeIn(root, name, LinkRule::kRefuse), PathType::kRegularFile) << name;
    EXPECT_EQ(listingOf(dir).count(name), 1u) << name;
    EXPECT_EQ(removeIn(root, name), Outcome::kDone) << name;
  }
  EXPECT_TRUE(listingOf(dir).empty());
}

TEST_F(WindowsPlatform, ListingOfAVanishedDirectoryFails) {
  makeDir("gone");
  OpenResult result;
  DirectoryStream* gone = openDirectoryIn(root, "gone", LinkRule::kRefuse, &result);
  ASSERT_NE(gone, nullptr);
  ASSERT_EQ(removeIn(root, "gone"), Outcome::kDone);
  EXPECT_EQ(readDirectoryEntry(gone), nullptr);
  EXPECT_TRUE(listingFailed(gone));
  EXPECT_STREQ(lastErrorText(), std::strerror(ENOENT));
  EXPECT_EQ(readDirectoryEntry(gone), nullptr);
  closeDirectory(gone);
}

TEST_F(WindowsPlatform, ReasonsNameTheCause) {
  struct Mapped {
    DWORD code;
    int value;
  };
  const Mapped mapped[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},     {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},    {ERROR_DISK_FULL, ENOSPC},
      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},  {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_INVALID_PARAMETER, EINVAL},
  };
  for (const Mapped& m : mapped) {
    noteSystemError(m.code);
    EXPECT_EQ(errno, m.value) << m.code;
    EXPECT_STREQ(lastErrorText(), std::strerror(m.value)) << m.code;
  }
  // No errno means a sharing violation: the system's own words, without
  // the trailing full stop and line end.
  EXPECT_EQ(errnoForSystemError(ERROR_SHARING_VIOLATION), 0);
  noteSystemError(ERROR_SHARING_VIOLATION);
  std::string text = lastErrorText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("system error"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.');
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  noteLinkRefused();
  EXPECT_NE(std::string(lastErrorText()).find("symbolic link"), std::string::npos);
  // A name the system refuses gives its reason, whichever it is.
  InputFile opened;
  EXPECT_EQ(openFileIn(root, "a?b", &opened), kNoFile);
  EXPECT_EQ(opened.result, InputOpen::kFailed);
  EXPECT_STRNE(lastErrorText(), "");
  EXPECT_STRNE(lastErrorText(), "Unknown error");
  // Every common failure, its reason kept from errno and read later (as
  // the messages do), has words of its own.
  const DWORD common[] = {
      ERROR_INVALID_FUNCTION,      ERROR_FILE_NOT_FOUND,
      ERROR_PATH_NOT_FOUND,        ERROR_ACCESS_DENIED,
      ERROR_WRITE_PROTECT,         ERROR_NOT_READY,
      ERROR_SHARING_VIOLATION,     ERROR_LOCK_VIOLATION,
      ERROR_NOT_SUPPORTED,         ERROR_FILE_EXISTS,
      ERROR_CANNOT_MAKE,           ERROR_DISK_FULL,
      ERROR_INVALID_NAME,          ERROR_DIR_NOT_EMPTY,
      ERROR_BAD_PATHNAME,          ERROR_ALREADY_EXISTS,
      ERROR_FILENAME_EXCED_RANGE,  ERROR_DIRECTORY,
      303 /* delete pending */,    665 /* file system limitation */,
      681 /* stopped on a link */, ERROR_IO_DEVICE,
      ERROR_CANT_RESOLVE_FILENAME, ERROR_NOT_SAME_DEVICE,
  };
  for (DWORD code : common) {
    noteSystemError(code);
    int kept = errno;
    errno = 0;
    std::string words = errorText(kept);
    EXPECT_FALSE(words.empty()) << code;
    EXPECT_EQ(words.find("Unknown error"), std::string::npos) << code;
    EXPECT_EQ(words.find("system error"), std::string::npos) << code << ": " << words;
  }
}

TEST(WindowsErrors, AFullDiskAndAnExceededQuotaMeanNoRoom) {
  const struct {
    DWORD code;
    NoRoom room;
  } cases[] = {{ERROR_DISK_FULL, NoRoom::kFull},
               {ERROR_HANDLE_DISK_FULL, NoRoom::kFull},
               {1295 /* the disk quota is exceeded */, NoRoom::kQuota},
               {ERROR_ACCESS_DENIED, NoRoom::kNo},
               {ERROR_WRITE_FAULT, NoRoom::kNo}};
  for (const auto& c : cases) {
    noteSystemError(c.code);
    EXPECT_EQ(noRoomIn(errno), c.room) << c.code;
  }
}

// The fixture (made on the host before this test, see CMakeLists.txt)
// holds target/inside and link -> target, which the system shows as a
// reparse point with the directory attribute, like a junction.
TEST(WindowsLinks, LinksAreFollowedOnlyWhenAsked) {
  const char* fixture = std::getenv("VORN_LINK_FIXTURE");
  if (!fixture) GTEST_SKIP() << "VORN_LINK_FIXTURE is not set";
  DirectoryStream* top = openDirectory(fixture);
  ASSERT_NE(top, nullptr) << fixture << ": " << lastErrorText();
  std::map<std::string, EntryKind> seen;
  while (DirectoryEntry* e = readDirectoryEntry(top)) seen[e->name] = e->kind;
  EXPECT_EQ(seen["link"], kEntryDirectory);
  EXPECT_EQ(seen["target"], kEntryDirectory);

  OpenResult result = OpenResult::kOpened;
  EXPECT_EQ(openDirectoryIn(top, "link", LinkRule::kRefuse, &result), nullptr);
  EXPECT_EQ(result, OpenResult::kLink);
  EXPECT_NE(std::string(lastErrorText()).find("symbolic link"), std::string::npos);
  DirectoryStream* followed = openDirectoryIn(top, "link", LinkRule::kFollow, &result);
  ASSERT_NE(followed, nullptr);
  EXPECT_EQ(result, OpenResult::kOpened);
  std::set<std::string> inside;
  while (DirectoryEntry* e = readDirectoryEntry(followed)) inside.insert(e->name);
  EXPECT_EQ(inside.count("inside"), 1u);
  DirectoryStream* target = openDirectoryIn(top, "target", LinkRule::kRefuse, &result);
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(sameFile(identityOfDirectory(followed), identityOfDirectory(target)));
  closeDirectory(target);
  closeDirectory(followed);

  EXPECT_EQ(typeIn(top, "link", LinkRule::kRefuse), PathType::kOther);
  EXPECT_EQ(typeIn(top, "link", LinkRule::kFollow), PathType::kDirectory);
  EXPECT_EQ(queryPathType((std::string(fixture) + "/link").c_str()), PathType::kDirectory);
  CreateResult created;
  EXPECT_EQ(createFileIn(top, "link", &created), kNoFile);
  EXPECT_EQ(created, CreateResult::kExists);
  closeDirectory(top);
}

// The same fixture's fifo (no writer) and zero (a link to /dev/zero): the
// open does not wait on them and refuses both, whatever the listing says.
TEST(WindowsLinks, OnlyRegularFilesAreOpenedForReading) {
  const char* fixture = std::getenv("VORN_LINK_FIXTURE");
  if (!fixture) GTEST_SKIP() << "VORN_LINK_FIXTURE is not set";
  DirectoryStream* top = openDirectory(fixture);
  ASSERT_NE(top, nullptr) << fixture << ": " << lastErrorText();
  InputFile opened;
  for (const char* name : {"fifo", "zero"}) {
    EXPECT_EQ(openFileIn(top, name, &opened), kNoFile) << name;
    EXPECT_EQ(opened.result, InputOpen::kNotRegularFile) << name;
  }
  EXPECT_EQ(openFileIn(top, "target", &opened), kNoFile);
  EXPECT_EQ(opened.result, InputOpen::kFailed);
  FileHandle file = openFileIn(top, "file", &opened);
  ASSERT_NE(file, kNoFile) << lastErrorText();
  EXPECT_EQ(opened.result, InputOpen::kOpened);
  EXPECT_EQ(opened.size, 5u);
  EXPECT_FALSE(opened.sizeIsExact);
  EXPECT_TRUE(sameFile(opened.identity, identityIn(top, "file")));
  closeFileHandle(file);
  closeDirectory(top);
}

}  // namespace
}  // namespace vorn
