#include "extract/base_directories.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/scratch_dir_test_util.h"

namespace vorn {
namespace {

char copy[65536];

using BaseDirectories = testing::ScratchDirTest;

TEST_F(BaseDirectories, CreatesEveryPrefix) {
  std::string base = dir + "/out/a/b";
  makeBaseDirectories(base.c_str(), copy, sizeof copy);
  EXPECT_TRUE(isDirectory("out"));
  EXPECT_TRUE(isDirectory("out/a"));
  EXPECT_TRUE(isDirectory("out/a/b"));
  EXPECT_STREQ(copy, base.c_str());
}

TEST_F(BaseDirectories, BackslashCutsAndColonPrefixIsNeverMade) {
  // On Linux "\\" is an ordinary name character, so every cut made at it
  // shows up as a directory whose name ends before the backslash.
  std::string base = dir + "/p\\q";
  makeBaseDirectories(base.c_str(), copy, sizeof copy);
  EXPECT_TRUE(isDirectory("p"));
  EXPECT_TRUE(isDirectory("p\\q"));
  std::string drive = dir + "/x:/y";
  makeBaseDirectories(drive.c_str(), copy, sizeof copy);
  EXPECT_FALSE(isDirectory("x:"));
  EXPECT_FALSE(isDirectory("x:/y"));
}

TEST_F(BaseDirectories, TooLongForTheCopyCreatesNothing) {
  std::string base = dir + "/long";
  char small[8];
  makeBaseDirectories(base.c_str(), small, sizeof small);
  EXPECT_FALSE(isDirectory("long"));
}

}  // namespace
}  // namespace vorn
