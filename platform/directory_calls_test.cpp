// The calls inside an open directory, as both builds must keep them: the
// same cases run on POSIX and on Windows (under wine).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "platform/directories.h"
#include "platform/files.h"
#include "platform/open_directory_test_util.h"
#include "platform/results.h"

namespace vorn {
namespace {

class DirectoryCalls : public testing::OpenDirectoryTest {
 protected:
  // Only the names are kept, as a set, so the tests compare them without depending on the order in
  // which the system lists entries. Reading takes the stream to its end, which is why a test that
  // lists the same stream twice calls rewindDirectory in between.
  static std::set<std::string> names(DirectoryStream* in) {
    std::set<std::string> seen;
    for (const auto& entry : listing(in)) seen.insert(entry.first);
    return seen;
  }
};

TEST_F(DirectoryCalls, OpenTellsWhatStandsThere) {
  makeDir("sub");
  write("file", "x");
  struct Case {
    const char* name;
    LinkRule rule;
    OpenResult expected;
  };
  // Each name is opened under both rules: where no link stands in the way, the rule must make no
  // difference to the result.
  const Case cases[] = {
      {"sub", LinkRule::kRefuse, OpenResult::kOpened},
      {"sub", LinkRule::kFollow, OpenResult::kOpened},
      {"missing", LinkRule::kRefuse, OpenResult::kMissing},
      {"missing", LinkRule::kFollow, OpenResult::kMissing},
      {"file", LinkRule::kRefuse, OpenResult::kNotDirectory},
      {"file", LinkRule::kFollow, OpenResult::kNotDirectory},
  };
  for (const Case& c : cases) {
    // No row expects kFailed, so a call that returned without writing `result` would fail the
    // comparison below.
    OpenResult result = OpenResult::kFailed;
    DirectoryStream* opened = openDirectoryIn(root, c.name, c.rule, &result);
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(opened != nullptr, c.expected == OpenResult::kOpened) << c.name;
    if (c.expected == OpenResult::kMissing) {
      // The error text is read before closeDirectory, because a later failing call may replace it.
      EXPECT_STREQ(lastErrorText(), std::strerror(ENOENT)) << c.name;
    }
    // Four of the six rows leave `opened` null. Closing null just returns kFailed with EBADF, so
    // the result is ignored here.
    closeDirectory(opened);
  }
}

TEST_F(DirectoryCalls, NamesInsideAnOpenedDirectory) {
  makeDir("a");
  makeDir("a/b");
  write("a/b/deep", "deep data");
  OpenResult result;
  DirectoryStream* a = openDirectoryIn(root, "a", LinkRule::kRefuse, &result);
  ASSERT_NE(a, nullptr);
  DirectoryStream* b = openDirectoryIn(a, "b", LinkRule::kRefuse, &result);
  ASSERT_NE(b, nullptr);
  // `deep` is reached by two steps, root to `a` and `a` to `b`, each naming one component; the
  // streams stand in for the path "a/b/deep".
  EXPECT_EQ(contents(b, "deep"), "deep data");
  EXPECT_EQ(typeIn(a, "b", LinkRule::kRefuse), PathType::kDirectory);
  EXPECT_EQ(typeIn(b, "deep", LinkRule::kRefuse), PathType::kRegularFile);
  EXPECT_EQ(typeIn(b, "deep", LinkRule::kFollow), PathType::kRegularFile);
  EXPECT_EQ(typeIn(b, "none", LinkRule::kFollow), PathType::kMissing);
  EXPECT_EQ(names(b), std::set<std::string>{"deep"});
  EXPECT_EQ(readDirectoryEntry(b), nullptr);  // stays at the end
  EXPECT_FALSE(listingFailed(b));
  EXPECT_EQ(closeDirectory(b), Outcome::kDone);
  EXPECT_EQ(closeDirectory(a), Outcome::kDone);
}

TEST_F(DirectoryCalls, ARewoundListingStartsAgainAsItStandsNow) {
  makeDir("a");
  write("a/first", "1");
  OpenResult result;
  DirectoryStream* a = openDirectoryIn(root, "a", LinkRule::kRefuse, &result);
  ASSERT_NE(a, nullptr);
  rewindDirectory(a);  // before any read: nothing to start again
  EXPECT_EQ(names(a), std::set<std::string>{"first"});
  EXPECT_EQ(readDirectoryEntry(a), nullptr);
  // The file is made after the listing has reached its end, so a rewind that only replayed the
  // entries read before would still give "first" alone.
  ASSERT_TRUE(create(a, "second", "2"));
  rewindDirectory(a);
  // The set stands in parentheses because the preprocessor does not treat braces as grouping: the
  // comma between the two names would otherwise split the macro's argument.
  EXPECT_EQ(names(a), (std::set<std::string>{"first", "second"}));
  EXPECT_FALSE(listingFailed(a));
  EXPECT_EQ(closeDirectory(a), Outcome::kDone);
}

TEST(DirectoryCallsWithoutAStream, ClosingNoStreamFailsTheSameOnBothBuilds) {
  // Cleared first, so that EBADF below can only come from this call and not from an earlier
  // failure.
  errno = 0;
  EXPECT_EQ(closeDirectory(nullptr), Outcome::kFailed);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(DirectoryCalls, CreateIsExclusive) {
  makeDir("dir");
  ASSERT_TRUE(create(root, "new", "first"));
  for (const char* taken : {"new", "dir"}) {
    // Starts as the wrong answer, so the call has to write kExists itself for the check to pass.
    CreateResult result = CreateResult::kCreated;
    EXPECT_EQ(createFileIn(root, taken, &result), kNoFile) << taken;
    EXPECT_EQ(result, CreateResult::kExists) << taken;
    EXPECT_STREQ(lastErrorText(), std::strerror(EEXIST)) << taken;
  }
  EXPECT_EQ(contents(root, "new"), "first");  // left as it was
  EXPECT_TRUE(isDirectory("dir"));
  EXPECT_EQ(contents(root, "none"), "<missing>");
  EXPECT_STREQ(lastErrorText(), std::strerror(ENOENT));
}

TEST_F(DirectoryCalls, MakeDirectoryTellsAnExistingOne) {
  EXPECT_EQ(makeDirectoryIn(root, "made"), MakeResult::kMade);
  EXPECT_TRUE(isDirectory("made"));
  EXPECT_EQ(makeDirectoryIn(root, "made"), MakeResult::kExists);
  write("file", "x");
  // kExists says only that the name is taken, here by a regular file. A caller that needs a
  // directory there must still ask for its type.
  EXPECT_EQ(makeDirectoryIn(root, "file"), MakeResult::kExists);
  makeDir("parent");
  OpenResult result;
  DirectoryStream* parent = openDirectoryIn(root, "parent", LinkRule::kRefuse, &result);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(makeDirectoryIn(parent, "child"), MakeResult::kMade);
  EXPECT_TRUE(isDirectory("parent/child"));
  closeDirectory(parent);
}

TEST_F(DirectoryCalls, RenameKeepsOrReplacesTheTarget) {
  makeDir("other");
  OpenResult result;
  DirectoryStream* other = openDirectoryIn(root, "other", LinkRule::kRefuse, &result);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(create(root, "from", "from data"));
  ASSERT_TRUE(create(other, "target", "target data"));

  EXPECT_EQ(renameIn(root, "from", other, "target", RenameRule::kNoReplace), Outcome::kFailed);
  EXPECT_STREQ(lastErrorText(), std::strerror(EEXIST));
  // The refused move must leave both ends as they were; the kReplace move below also relies on
  // `from` still being there.
  EXPECT_EQ(contents(root, "from"), "from data");
  EXPECT_EQ(contents(other, "target"), "target data");

  EXPECT_EQ(renameIn(root, "from", other, "target", RenameRule::kReplace), Outcome::kDone);
  EXPECT_EQ(contents(other, "target"), "from data");
  EXPECT_EQ(contents(root, "from"), "<missing>");

  EXPECT_EQ(renameIn(other, "target", root, "back", RenameRule::kNoReplace), Outcome::kDone);
  EXPECT_EQ(contents(root, "back"), "from data");
  // The name `again` is free, so this failure comes from the source: `target` was moved to `back`
  // just above, hence ENOENT and not EEXIST.
  EXPECT_EQ(renameIn(other, "target", root, "again", RenameRule::kNoReplace), Outcome::kFailed);
  EXPECT_STREQ(lastErrorText(), std::strerror(ENOENT));
  closeDirectory(other);
}

TEST_F(DirectoryCalls, RemoveTakesFilesAndEmptyDirectories) {
  write("file", "x");
  makeDir("empty");
  makeDir("full");
  write("full/inside", "x");
  EXPECT_EQ(removeIn(root, "file"), Outcome::kDone);
  EXPECT_EQ(removeIn(root, "empty"), Outcome::kDone);
  // A directory that still has an entry is refused, not emptied; the listing at the end shows
  // `full` as the one name left.
  EXPECT_EQ(removeIn(root, "full"), Outcome::kFailed);
  EXPECT_STREQ(lastErrorText(), std::strerror(ENOTEMPTY));
  EXPECT_EQ(removeIn(root, "file"), Outcome::kFailed);
  EXPECT_STREQ(lastErrorText(), std::strerror(ENOENT));
  EXPECT_EQ(names(root), std::set<std::string>{"full"});
}

TEST_F(DirectoryCalls, ARemovalByIdentityTakesOnlyThatFile) {
  ASSERT_TRUE(create(root, "file", "x"));
  ASSERT_TRUE(create(root, "other", "y"));
  makeDir("sub");
  // The indexes are taken while both files exist. `index` is a plain number that outlives its
  // file, and is used again at the end after that file is gone.
  uint64_t index = identityIn(root, "file").index;
  uint64_t other = identityIn(root, "other").index;
  EXPECT_EQ(removeFileIn(root, "file", other), MoveResult::kNotThatFile);
  EXPECT_EQ(removeFileIn(root, "missing", index), MoveResult::kNotThatFile);
  // The index given here is the right one for `sub`, so a matching index is not enough: the entry
  // must also be a regular file.
  EXPECT_EQ(removeFileIn(root, "sub", identityIn(root, "sub").index), MoveResult::kNotThatFile);
  EXPECT_EQ(names(root), (std::set<std::string>{"file", "other", "sub"}));
  EXPECT_EQ(removeFileIn(root, "file", index), MoveResult::kMoved);
  // The listing was read to its end by the check above, so it has to start again to show the
  // removal.
  rewindDirectory(root);
  EXPECT_EQ(names(root), (std::set<std::string>{"other", "sub"}));
  // Another file at the name since: it stays.
  ASSERT_EQ(renameIn(root, "other", root, "file", RenameRule::kNoReplace), Outcome::kDone);
  // `other` existed beside the first file, so its index is sure to differ. A newly created file
  // would not do for this case, since a file system may hand a freed index out again.
  EXPECT_EQ(removeFileIn(root, "file", index), MoveResult::kNotThatFile);
  EXPECT_EQ(read("file"), "y");
}

TEST_F(DirectoryCalls, ANamelessFileGetsANameNeverOverAnything) {
  FileHandle file = createNamelessFileIn(root);
  if (file == kNoFile) {
    // Windows, and file systems without them.
    EXPECT_EQ(errno, EOPNOTSUPP);
    // Without a handle there is nothing to give a name to, and the call must report that as a
    // failure too. The remaining cases need a real nameless file, so the test ends here.
    EXPECT_EQ(linkFileIn(file, root, "a"), Outcome::kFailed);
    return;
  }
  EXPECT_EQ(writeFileAt(file, "nameless", 8, 0), Outcome::kDone);
  // The file already holds data but must not show up in the listing until it is linked.
  EXPECT_EQ(names(root), std::set<std::string>{});
  ASSERT_TRUE(create(root, "taken", "someone else's"));
  makeDir("dir");
  EXPECT_EQ(linkFileIn(file, root, "taken"), Outcome::kFailed);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(linkFileIn(file, root, "dir"), Outcome::kFailed);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read("taken"), "someone else's");
  // The same handle is used after two refused links, so a taken name costs the caller nothing: it
  // can try another one.
  EXPECT_EQ(linkFileIn(file, root, "a"), Outcome::kDone);
  // The name must lead to the very file behind the handle, not to a copy of its bytes.
  EXPECT_TRUE(sameFile(identityOfFile(file), identityIn(root, "a")));
  EXPECT_EQ(closeFileHandle(file), Outcome::kDone);
  EXPECT_EQ(read("a"), "nameless");
  // One closed without a name leaves nothing.
  FileHandle gone = createNamelessFileIn(root);
  ASSERT_NE(gone, kNoFile);
  EXPECT_EQ(writeFileAt(gone, "gone", 4, 0), Outcome::kDone);
  EXPECT_EQ(closeFileHandle(gone), Outcome::kDone);
  rewindDirectory(root);
  EXPECT_EQ(names(root), (std::set<std::string>{"a", "dir", "taken"}));
}

TEST_F(DirectoryCalls, IdentityOfEntriesHandlesAndDirectories) {
  makeDir("sub");
  ASSERT_TRUE(create(root, "file", "x"));
  ASSERT_TRUE(create(root, "other", "x"));
  InputFile opened;
  FileHandle file = openFileIn(root, "file", &opened);
  ASSERT_NE(file, kNoFile);
  FileIdentity byHandle = identityOfFile(file);
  EXPECT_TRUE(sameFile(byHandle, identityIn(root, "file")));
  EXPECT_TRUE(sameFile(byHandle, identityOfPath(at("file").c_str())));
  // Both files hold the same single byte, so only their identity can tell them apart.
  EXPECT_FALSE(sameFile(byHandle, identityIn(root, "other")));
  // A missing entry is reported through `valid`, which a caller must look at before using the
  // index.
  EXPECT_FALSE(identityIn(root, "missing").valid);
  closeFileHandle(file);

  OpenResult result;
  DirectoryStream* sub = openDirectoryIn(root, "sub", LinkRule::kRefuse, &result);
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sameFile(identityOfDirectory(sub), identityIn(root, "sub")));
  EXPECT_TRUE(sameFile(identityOfDirectory(root), identityOfPath(dir.c_str())));
  EXPECT_FALSE(sameFile(identityOfDirectory(sub), identityOfDirectory(root)));
  closeDirectory(sub);
}

TEST_F(DirectoryCalls, ReadingEndsAtZeroAndWritesAppend) {
  CreateResult result;
  FileHandle file = createFileIn(root, "f", &result);
  ASSERT_NE(file, kNoFile);
  std::string big(200000, 'q');
  // One odd byte among equal ones makes a block that was shifted or written at the wrong place
  // show up in the comparison below.
  big[12345] = 'x';
  EXPECT_EQ(writeFile(file, big.data(), big.size()), Outcome::kDone);
  EXPECT_EQ(writeFile(file, "tail", 4), Outcome::kDone);
  // Writing no bytes counts as done and must add nothing to the file.
  EXPECT_EQ(writeFile(file, "", 0), Outcome::kDone);
  EXPECT_EQ(closeFileHandle(file), Outcome::kDone);
  EXPECT_EQ(read("f"), big + "tail");
  InputFile opened;
  FileHandle in = openFileIn(root, "f", &opened);
  ASSERT_NE(in, kNoFile);
  static char block[65536];
  size_t total = 0;
  // The file has 200004 bytes and a block 65536, so three full blocks (196608 bytes) leave 3396
  // for at least a fourth read. Only a count of 0 ends the loop; a short read does not.
  for (size_t n; (n = readFile(in, block, sizeof block)) != 0;) {
    // Checked before the addition, as kReadFailed is a marker and not a count of bytes.
    ASSERT_NE(n, kReadFailed);
    total += n;
  }
  EXPECT_EQ(total, big.size() + 4);
  EXPECT_EQ(readFile(in, block, sizeof block), 0u);  // stays at the end
  closeFileHandle(in);
}

}  // namespace
}  // namespace vorn
