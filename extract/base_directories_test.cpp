#include "extract/base_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "extract/scratch_dir_test_util.h"

namespace vorn {
namespace {

char copy[65536];

bool isDirectory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

using BaseDirectories = testing::ScratchDirTest;

TEST_F(BaseDirectories, CreatesEveryPrefix) {
  std::string base = dir + "/out/a/b";
  makeBaseDirectories(base.c_str(), copy, sizeof copy);
  EXPECT_TRUE(isDirectory(dir + "/out"));
  EXPECT_TRUE(isDirectory(dir + "/out/a"));
  EXPECT_TRUE(isDirectory(dir + "/out/a/b"));
  EXPECT_STREQ(copy, base.c_str());
}

TEST_F(BaseDirectories, BackslashCutsAndColonPrefixIsNeverMade) {
  // On Linux "\\" is an ordinary name character, so every cut made at it
  // shows up as a directory whose name ends before the backslash.
  std::string base = dir + "/p\\q";
  makeBaseDirectories(base.c_str(), copy, sizeof copy);
  EXPECT_TRUE(isDirectory(dir + "/p"));
  EXPECT_TRUE(isDirectory(dir + "/p\\q"));
  std::string drive = dir + "/x:/y";
  makeBaseDirectories(drive.c_str(), copy, sizeof copy);
  EXPECT_FALSE(isDirectory(dir + "/x:"));
  EXPECT_FALSE(isDirectory(dir + "/x:/y"));
}

TEST_F(BaseDirectories, TooLongForTheCopyCreatesNothing) {
  std::string base = dir + "/long";
  char small[8];
  makeBaseDirectories(base.c_str(), small, sizeof small);
  EXPECT_FALSE(isDirectory(base));
}

}  // namespace
}  // namespace vorn
