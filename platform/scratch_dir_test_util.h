// Test-only fixture: a fresh directory for each test, made and removed with
// the platform's own primitives so that the same tests run in both builds,
// and small helpers to put files there and read back what the code under
// test wrote.
#ifndef VORN_PLATFORM_SCRATCH_DIR_TEST_UTIL_H
#define VORN_PLATFORM_SCRATCH_DIR_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "platform/directories.h"
#include "platform/path_calls_test_util.h"
#include "platform/streams.h"

namespace vorn {
namespace testing {

// Removes everything below `path`; links are removed, never followed.
inline void removeContents(const std::string& path);

// Removes `path` and everything below it.
inline void removeTree(const std::string& path) {
  removeContents(path);
  if (removeDirectory(path.c_str()) != Outcome::kDone) removeFile(path.c_str());
}

inline void removeContents(const std::string& path) {
  if (DirectoryStream* dir = openDirectory(path.c_str())) {
    while (DirectoryEntry* e = readDirectoryEntry(dir)) {
      std::string name = e->name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      if (e->kind == kEntryDirectory)
        removeTree(child);
      else if (removeFile(child.c_str()) != Outcome::kDone)
        removeDirectory(child.c_str());  // kEntryUnknown on some file systems
    }
    closeDirectory(dir);
  }
}

class ScratchDirTest : public ::testing::Test {
 protected:
  // Relative to the test's working directory (the build tree), which both
  // builds can reach by the same name.
  void SetUp() override {
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
      std::string name = "vorn-scratch-" + std::to_string(seed());
      if (makeDirectory(name.c_str()) == Outcome::kDone) dir = name;
    }
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    if (!dir.empty()) removeTree(dir);
  }

  std::string at(const std::string& rel) const { return dir + "/" + rel; }

  // Everything below `dir` goes; `dir` itself stays (the same directory,
  // so handles open on it stay valid).
  void clear() const { removeContents(dir); }

  void write(const std::string& rel, const std::string& data) const {
    std::FILE* f = openOutputFile(at(rel).c_str());
    ASSERT_NE(f, nullptr) << rel;
    EXPECT_EQ(writeBytes(f, data.data(), data.size()), Outcome::kDone);
    EXPECT_EQ(closeFile(f), Outcome::kDone);
  }

  void makeDir(const std::string& rel) const {
    ASSERT_EQ(makeDirectory(at(rel).c_str()), Outcome::kDone) << rel;
  }

  bool isDirectory(const std::string& rel) const { return isDirectoryPath(at(rel).c_str()); }

  // The file's bytes, or "<missing>" when it cannot be opened.
  std::string read(const std::string& rel) const {
    if (queryPathType(at(rel).c_str()) != PathType::kRegularFile) return "<missing>";
    std::FILE* f = openInputFile(at(rel).c_str());
    if (!f) return "<missing>";
    std::string data;
    char buffer[65536];
    while (size_t n = readBytes(f, buffer, sizeof buffer)) data.append(buffer, n);
    closeFile(f);
    return data;
  }

  // Everything an open file holds, read at offsets (the handle's own
  // position is left alone).
  static std::string readAll(FileHandle file) {
    std::string data;
    char buffer[65536];
    for (;;) {
      size_t n = readFileAt(file, buffer, sizeof buffer, data.size());
      if (n == 0 || n == kReadFailed) return data;
      data.append(buffer, n);
    }
  }

  std::string dir;
};

}  // namespace testing
}  // namespace vorn

#endif
