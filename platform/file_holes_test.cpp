// Holes punched into a written file: the range reads as zeros, the rest of
// the file and its length stay, and the room is given back where the file
// system shows holes.
#include "platform/file_holes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/open_directory_test_util.h"
#include "platform/path_calls_test_util.h"

namespace vorn {
namespace {

using FileHoles = testing::OpenDirectoryTest;

TEST_F(FileHoles, APunchedRangeReadsAsZerosAndTheRestOfTheFileStays) {
  CreateResult created;
  FileHandle file = createFileIn(root, "f", &created);
  ASSERT_NE(file, kNoFile) << lastErrorText();
  const uint64_t block = holeSizeOf(file);
  ASSERT_EQ(allowHoles(file), Outcome::kDone) << lastErrorText();
  std::string bytes(8 * block + 100, '\0');
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(1 + k % 251);
  ASSERT_EQ(writeFileAt(file, bytes.data(), bytes.size(), 0), Outcome::kDone);
  if (punchHole(file, 2 * block, 3 * block) != Outcome::kDone) {
    closeFileHandle(file);
    GTEST_SKIP() << "this file system punches no holes: " << lastErrorText();
  }
  ASSERT_EQ(punchHole(file, 7 * block, block), Outcome::kDone) << lastErrorText();
  ASSERT_EQ(closeFileHandle(file), Outcome::kDone);

  std::string expected = bytes;
  expected.replace(2 * block, 3 * block, 3 * block, '\0');
  expected.replace(7 * block, block, block, '\0');
  EXPECT_TRUE(bytesOf("f") == expected) << "the bytes around the holes changed";
  if (!holesShow()) {
    std::printf("note: this file system does not show holes; bytes compared only\n");
    return;
  }
  std::vector<ByteRange> ranges;
  ASSERT_TRUE(dataRangesOf(at("f").c_str(), &ranges));
  const std::vector<ByteRange> data = {
      {0, 2 * block}, {5 * block, 2 * block}, {8 * block, bytes.size() - 8 * block}};
  EXPECT_EQ(ranges, data);
}

}  // namespace
}  // namespace vorn
