#include "create/tree_walker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/name_rules.h"
#include "platform/scratch_dir_test_util.h"

namespace vorn {
namespace {

TreeWalker walker;  // large; never on a test's stack

struct RootCase {
  const char* argument;
  const char* root;       // every build
  const char* colonRoot;  // where ":" cuts too, if different
};

TEST(StartWalk, RootIsTheArgumentUpToItsLastSeparator) {
  const RootCase cases[] = {
      {"path/", "path", nullptr},
      {"a/b/", "a/b", nullptr},
      {"a/b", "a", nullptr},
      {"name", ".", nullptr},
      {"./", ".", nullptr},
      {"/", ".", nullptr},
      {"/home/user/", "/home/user", nullptr},
      {"a\\b\\", "a/b", nullptr},
      {"", ".", nullptr},
      {"D:work", ".", "D:"},
      {"C:\\", "C:", "C:/"},  // a drive's root keeps its separator
      {"C:\\data\\", "C:/data", nullptr},
      {"x:/y:z", "x:", "x:/y:"},
  };
  for (const RootCase& c : cases) {
    startWalk(&walker, c.argument);
    const char* expected = colonIsPathCut() && c.colonRoot ? c.colonRoot : c.root;
    EXPECT_STREQ(walker.path, expected) << c.argument;
    EXPECT_EQ(walker.pathLength, std::strlen(expected)) << c.argument;
    EXPECT_EQ(walker.entryCounter, 1u);
    EXPECT_EQ(walker.depth, 0u);
  }
}

TEST(StartWalk, LongArgumentIsCutToTheBuffer) {
  std::string argument(5000, 'a');
  argument[4094] = '/';  // within the copied part
  argument[4500] = '/';  // beyond it
  startWalk(&walker, argument.c_str());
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
  resetLosses();
  startWalk(&walker, (root + "/").c_str());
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
  EXPECT_EQ(lossCount(), 0u);
  EXPECT_FALSE(nextEntry(&walker));  // stays over
}

TEST_F(NextEntry, EveryEntryIsReachedThroughItsDirectory) {
  makeDir("s");
  makeDir("s/t");
  write("s/t/f", "x");
  write("g", "");
  resetLosses();
  startWalk(&walker, (dir + "/").c_str());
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
  EXPECT_EQ(lossCount(), 0u);
}

}  // namespace
}  // namespace vorn
