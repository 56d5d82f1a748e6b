#include "create/tree_walker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"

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
      {"C:\\", "C:", nullptr},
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

TEST(NextEntry, RecordNumbersParentsAndForgottenEntries) {
  char dir[] = "/tmp/vorn-walker-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string root(dir);
  ASSERT_EQ(std::system(
                ("mkdir -p " + root + "/s/t && touch " + root + "/s/t/f " + root + "/s/g").c_str()),
            0);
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
  if (walker.isDirectory) {  // t comes second: f is its only entry, number 3
    ASSERT_TRUE(nextEntry(&walker));
    EXPECT_STREQ(walker.entryName, "f");
    EXPECT_EQ(walker.currentParent, 2u);
  }
  EXPECT_FALSE(nextEntry(&walker));
  EXPECT_EQ(walker.entryCounter - 1, walker.isDirectory ? 3u : 2u);
  EXPECT_EQ(lossCount(), 0u);
  EXPECT_FALSE(nextEntry(&walker));  // stays over
  std::system(("rm -rf " + root).c_str());
}

}  // namespace
}  // namespace vorn
