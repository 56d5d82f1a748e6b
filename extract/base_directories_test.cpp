#include "extract/base_directories.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/scratch_dir_test_util.h"

namespace vorn {
namespace {

char copy[65536];

using BaseDirectories = testing::ScratchDirTest;

TEST_F(BaseDirectories, CreatesEveryPrefix) {
  std::string base = dir + "/out/a/b";
  EXPECT_EQ(makeBaseDirectories(base.c_str(), copy, sizeof copy), 0);
  EXPECT_TRUE(isDirectory("out"));
  EXPECT_TRUE(isDirectory("out/a"));
  EXPECT_TRUE(isDirectory("out/a/b"));
  EXPECT_STREQ(copy, base.c_str());
  // There already: nothing to say.
  EXPECT_EQ(makeBaseDirectories(base.c_str(), copy, sizeof copy), 0);
  EXPECT_EQ(makeBaseDirectories((dir + "/out/").c_str(), copy, sizeof copy), 0);
}

TEST_F(BaseDirectories, SaysWhyTheBaseItselfCannotBeMade) {
  // Under a file: the system's reason (Linux: ENOTDIR; Windows: a path
  // not found), never that it exists.
  write("file", "x");
  int reason = makeBaseDirectories((dir + "/file/sub").c_str(), copy, sizeof copy);
  EXPECT_NE(reason, 0);
  EXPECT_NE(reason, EEXIST);
  EXPECT_FALSE(isDirectory("file/sub"));
  // A file that is the base: it stands there, and the open says the rest.
  EXPECT_EQ(makeBaseDirectories((dir + "/file").c_str(), copy, sizeof copy), 0);
}

TEST_F(BaseDirectories, BackslashCutsAndColonPrefixIsNeverMade) {
  // On Linux "\\" is an ordinary name character, so every cut made at it
  // shows up as a directory whose name ends before the backslash.
  std::string base = dir + "/p\\q";
  makeBaseDirectories(base.c_str(), copy, sizeof copy);
  EXPECT_TRUE(isDirectory("p"));
  EXPECT_TRUE(isDirectory("p\\q"));
  std::string drive = dir + "/x:/y";
  EXPECT_NE(makeBaseDirectories(drive.c_str(), copy, sizeof copy), 0);
  EXPECT_FALSE(isDirectory("x:"));
  EXPECT_FALSE(isDirectory("x:/y"));
}

TEST_F(BaseDirectories, TooLongForTheCopyCreatesNothing) {
  std::string base = dir + "/long";
  char small[8];
  EXPECT_EQ(makeBaseDirectories(base.c_str(), small, sizeof small), ENAMETOOLONG);
  EXPECT_FALSE(isDirectory("long"));
}

}  // namespace
}  // namespace vorn
