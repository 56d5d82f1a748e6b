#include "extract/base_directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vorn {
namespace {

char copy[65536];

bool isDirectory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class BaseDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorn-base-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf " + root).c_str()); }
  std::string root;
};

TEST_F(BaseDirectories, CreatesEveryPrefix) {
  std::string base = root + "/out/a/b";
  makeBaseDirectories(base.c_str(), copy, sizeof copy);
  EXPECT_TRUE(isDirectory(root + "/out"));
  EXPECT_TRUE(isDirectory(root + "/out/a"));
  EXPECT_TRUE(isDirectory(root + "/out/a/b"));
  EXPECT_STREQ(copy, base.c_str());
}

TEST_F(BaseDirectories, BackslashCutsAndColonPrefixIsNeverMade) {
  // On Linux "\\" is an ordinary name character, so every cut made at it
  // shows up as a directory whose name ends before the backslash.
  std::string base = root + "/p\\q";
  makeBaseDirectories(base.c_str(), copy, sizeof copy);
  EXPECT_TRUE(isDirectory(root + "/p"));
  EXPECT_TRUE(isDirectory(root + "/p\\q"));
  std::string drive = root + "/x:/y";
  makeBaseDirectories(drive.c_str(), copy, sizeof copy);
  EXPECT_FALSE(isDirectory(root + "/x:"));
  EXPECT_FALSE(isDirectory(root + "/x:/y"));
}

TEST_F(BaseDirectories, TooLongForTheCopyCreatesNothing) {
  std::string base = root + "/long";
  char small[8];
  makeBaseDirectories(base.c_str(), small, sizeof small);
  EXPECT_FALSE(isDirectory(base));
}

}  // namespace
}  // namespace vorn
