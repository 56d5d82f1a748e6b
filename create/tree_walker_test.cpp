#include "create/tree_walker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/name_rules.h"
#include "platform/scratch_dir_test_util.h"
#include "report/recording_reporter_test_util.h"

namespace vorn {
namespace {

TreeWalker walker;  // large; never on a test's stack
testing::RecordingReporter reporter;

struct RootCase {
  const char* argument;
  const char* root;  // POSIX: "/" alone separates
  uint32_t dropped;  // where the name the cut drops starts
  // Windows, where "\\" separates too and ":" cuts; null: the same.
  const char* windowsRoot;
  uint32_t windowsDropped;
};

TEST(CutSourceArgument, RootIsTheArgumentUpToItsLastSeparator) {
  const RootCase cases[] = {
      {"path/", "path", 5, nullptr, 5},
      {"a/b/", "a/b", 4, nullptr, 4},
      {"a/b", "a", 2, nullptr, 2},
      {"name", ".", 0, nullptr, 0},
      {"./", ".", 2, nullptr, 2},
      {"/", ".", 1, nullptr, 1},
      {"/etc", ".", 1, nullptr, 1},
      {"/home/user/", "/home/user", 11, nullptr, 11},
      {"", ".", 0, nullptr, 0},
      // A backslash is a name byte on POSIX, a separator on Windows.
      {"a\\b\\", ".", 0, "a/b", 4},
      {"we\\ird/", "we\\ird", 7, "we/ird", 7},
      {"a/b\\c", "a", 2, "a/b", 4},
      {"\\", ".", 0, ".", 1},
      {"D:work", ".", 0, "D:", 2},
      {"C:\\", ".", 0, "C:/", 3},  // a drive's root keeps its separator
      {"C:/", "C:", 3, "C:/", 3},
      {"C:\\data\\", ".", 0, "C:/data", 8},
      {"x:/y:z", "x:", 3, "x:/y:", 5},
  };
  // The two Windows rules come together.
  ASSERT_EQ(colonIsPathCut(), backslashIsSeparator());
  const bool windows = backslashIsSeparator();
  for (const RootCase& c : cases) {
    char root[kPathBufferSize];
    SourceCut cut = cutSourceArgument(c.argument, root);
    const char* expected = windows && c.windowsRoot ? c.windowsRoot : c.root;
    EXPECT_STREQ(root, expected) << c.argument;
    EXPECT_EQ(cut.rootLength, std::strlen(expected)) << c.argument;
    EXPECT_EQ(cut.droppedName, windows ? c.windowsDropped : c.dropped) << c.argument;
    startWalk(&walker, c.argument, &reporter);
    EXPECT_STREQ(walker.path, expected) << c.argument;
    EXPECT_EQ(walker.pathLength, std::strlen(expected)) << c.argument;
    EXPECT_EQ(walker.entryCounter, 1u);
    EXPECT_EQ(walker.depth, 0u);
  }
}

// A shorter argument after a longer one: nothing of the first is read.
TEST(CutSourceArgument, NothingOfAnEarlierArgumentIsRead) {
  char root[kPathBufferSize];
  cutSourceArgument("D:/deeper/", root);
  SourceCut cut = cutSourceArgument("D:", root);
  const bool windows = colonIsPathCut();
  EXPECT_STREQ(root, windows ? "D:" : ".");
  EXPECT_EQ(cut.droppedName, windows ? 2u : 0u);
}

TEST(StartWalk, LongArgumentIsCutToTheBuffer) {
  std::string argument(5000, 'a');
  argument[4094] = '/';  // within the copied part
  argument[4500] = '/';  // beyond it
  startWalk(&walker, argument.c_str(), &reporter);
  EXPECT_EQ(walker.pathLength, 4094u);
  EXPECT_EQ(std::string(walker.path), argument.substr(0, 4094));
}

using NextEntry = testing::ScratchDirTest;

TEST_F(NextEntry, RecordNumbersParentsAndForgottenEntries) {
  const std::string root = dir;
  makeDir("s");
  makeDir("s/t");
  write("s/t/f", "");
  write("s/g", "");
  reporter.clear();
  startWalk(&walker, (root + "/").c_str(), &reporter);
  // Forget the first entry of s whatever it is: it must take no number and
  // must not be entered.
  ASSERT_TRUE(nextEntry(&walker));
  EXPECT_STREQ(walker.entryName, "s");
  EXPECT_EQ(walker.currentParent, 0u);
  EXPECT_TRUE(walker.isDirectory);
  ASSERT_TRUE(nextEntry(&walker));
  EXPECT_EQ(walker.currentParent, 1u);
  std::string first = walker.entryName;
  forgetEntry(&walker);
  ASSERT_TRUE(nextEntry(&walker));
  EXPECT_EQ(walker.currentParent, 1u);
  EXPECT_NE(first, walker.entryName);
  EXPECT_EQ(root + "/s/" + walker.entryName, walker.path);
  const bool secondIsT = walker.isDirectory;
  if (secondIsT) {  // t comes second: f is its only entry, number 3
    ASSERT_TRUE(nextEntry(&walker));
    EXPECT_STREQ(walker.entryName, "f");
    EXPECT_EQ(walker.currentParent, 2u);
  }
  EXPECT_FALSE(nextEntry(&walker));
  EXPECT_EQ(walker.entryCounter - 1, secondIsT ? 3u : 2u);
  EXPECT_TRUE(reporter.losses.empty());
  EXPECT_FALSE(nextEntry(&walker));  // stays over
}

// Left out by the patterns: no number, no parent, no loss, and what lies
// below a directory left out is never reached; the paths the patterns see
// are below the root, whatever the root's own path.
TEST_F(NextEntry, WhatThePatternsMatchIsLeftOut) {
  makeDir("build");
  write("build/out", "");
  write("a.o", "");
  write("keep.c", "");
  makeDir("sub");
  write("sub/x.o", "");
  makeDir("sub/build");
  write("sub/build/f", "");
  PatternSet excludes;
  ASSERT_EQ(excludes.add("*.o", PatternSyntax::kBackslashEscapes), PatternAdded::kAdded);
  ASSERT_EQ(excludes.add("build/", PatternSyntax::kBackslashEscapes), PatternAdded::kAdded);
  reporter.clear();
  startWalk(&walker, (dir + "/").c_str(), &reporter, &excludes);
  std::vector<std::string> walked;
  while (nextEntry(&walker))
    walked.push_back(std::to_string(walker.entryCounter) + " " +
                     std::to_string(walker.currentParent) + " " +
                     std::string(walker.path).substr(dir.size() + 1));
  EXPECT_EQ(walked, (std::vector<std::string>{"1 0 keep.c", "2 0 sub", "3 2 sub/build",
                                              "4 3 sub/build/f"}));
  EXPECT_TRUE(reporter.losses.empty());
  EXPECT_TRUE(reporter.notes.empty());
}

TEST_F(NextEntry, EveryEntryIsReachedThroughItsDirectory) {
  makeDir("s");
  makeDir("s/t");
  write("s/t/f", "x");
  write("g", "");
  reporter.clear();
  startWalk(&walker, (dir + "/").c_str(), &reporter);
  int seen = 0;
  while (nextEntry(&walker)) {
    ++seen;
    EXPECT_EQ(std::string(walker.path), dir + (walker.depth == 0 ? "" : "/s") +
                                            (walker.depth == 2 ? "/t" : "") + "/" +
                                            walker.entryName);
    PathType type = typeIn(entryDirectory(&walker), walker.entryName, LinkRule::kFollow);
    EXPECT_EQ(type, walker.isDirectory ? PathType::kDirectory : PathType::kRegularFile)
        << walker.path;
  }
  EXPECT_EQ(seen, 4);
  EXPECT_TRUE(reporter.losses.empty());
}

// Whatever order the file system lists them in (created here in another
// one), entries come in byte order of their names at every level, each
// directory's contents right after it; a walk stopped part way and ended
// leaves nothing that a new walk trips over.
TEST_F(NextEntry, EachDirectoryInByteOrderOfItsNames) {
  const std::vector<std::string> created = {
      "b", "\xc3\xa9", "B0",  "m/\xce\xa9", "a",    "m/z",       "~",       "\xe6\x97\xa5",
      "0", "m/y",      "a.b", "ab",         "m/Y0", "abcdefgh1", "abcdefgh"};
  makeDir("m");
  for (const std::string& rel : created) write(rel, rel);
  const std::vector<std::string> expected = {
      "0", "B0",   "a",   "a.b", "ab",         "abcdefgh", "abcdefgh1", "b",
      "m", "m/Y0", "m/y", "m/z", "m/\xce\xa9", "~",        "\xc3\xa9",  "\xe6\x97\xa5"};
  for (int round = 0; round < 2; ++round) {
    reporter.clear();
    startWalk(&walker, (dir + "/").c_str(), &reporter);
    if (round == 0) {  // stopped after a few entries, inside m
      for (int k = 0; k < 10; ++k) ASSERT_TRUE(nextEntry(&walker));
      EXPECT_EQ(walker.depth, 1u);
      endWalk(&walker);
      EXPECT_FALSE(nextEntry(&walker));
      continue;
    }
    std::vector<std::string> seen;
    while (nextEntry(&walker)) seen.push_back(std::string(walker.path).substr(dir.size() + 1));
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(reporter.losses.empty());
  }
}

}  // namespace
}  // namespace vorn
