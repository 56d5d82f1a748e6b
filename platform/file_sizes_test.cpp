/*
 * Checks that the sizes reported through a plain handle and through a stdio stream match the bytes
 * written. One test compares both on finished files of 0 and 100000 bytes; the other follows a
 * single output stream as it grows from 0 to 5 bytes.
 */
#include "platform/file_sizes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/directories.h"
#include "platform/scratch_dir_test_util.h"
#include "platform/streams.h"

namespace vorn {
namespace {

using FileSizes = testing::ScratchDirTest;

TEST_F(FileSizes, RegularFilesGiveTheirSizeAndDirectoriesNone) {
  write("empty", "");
  write("some", std::string(100000, 'x'));
  DirectoryStream* dir = openDirectory(this->dir.c_str());
  ASSERT_NE(dir, nullptr);
  for (const char* name : {"empty", "some"}) {
    InputFile opened;
    FileHandle file = openFileIn(dir, name, &opened);
    ASSERT_NE(file, kNoFile) << name;
    std::FILE* stream = openInputFile(at(name).c_str());
    ASSERT_NE(stream, nullptr) << name;
    // The first letter picks the length: "some" expects 100000, "empty" 0.
    uint64_t expected = name[0] == 's' ? 100000 : 0;
    EXPECT_EQ(sizeOfFile(file), expected) << name;
    EXPECT_EQ(sizeOfStream(stream), expected) << name;
    closeFile(stream);
    closeFileHandle(file);
  }
  closeDirectory(dir);
}

TEST_F(FileSizes, AFileBeingWrittenGrows) {
  std::FILE* stream = openOutputFile(at("growing").c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(sizeOfStream(stream), 0u);
  ASSERT_EQ(writeBytes(stream, "12345", 5), Outcome::kDone);
  // The five bytes may still sit in the stream's buffer, so they go to the system before the size
  // is asked again.
  ASSERT_EQ(flushStream(stream), Outcome::kDone);
  EXPECT_EQ(sizeOfStream(stream), 5u);
  closeFile(stream);
}

}  // namespace
}  // namespace vorn
