// Test-only fixture: a fresh directory under /tmp for each test, removed
// afterwards, and a way to read back what the code under test wrote there.
#ifndef VORN_EXTRACT_SCRATCH_DIR_TEST_UTIL_H
#define VORN_EXTRACT_SCRATCH_DIR_TEST_UTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vorn {
namespace testing {

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorn-extract-XXXXXX";
    char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    dir = made;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  // The file's bytes, or "<missing>" when it cannot be opened.
  std::string read(const std::string& rel) const {
    std::ifstream in(dir + "/" + rel, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir;
};

}  // namespace testing
}  // namespace vorn

#endif
