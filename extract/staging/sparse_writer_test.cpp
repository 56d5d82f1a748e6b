#include "extract/staging/sparse_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/file_holes.h"
#include "platform/open_directory_test_util.h"
#include "platform/path_calls_test_util.h"

namespace vorn {
namespace {

struct Layout {
  const char* name;
  uint64_t size;
  // Non-zero bytes: (offset, count); each run is filled with 1, 2, 3 ...
  std::vector<std::pair<uint64_t, uint64_t>> data;
};

std::string contentOf(const Layout& layout) {
  std::string bytes(layout.size, '\0');
  for (auto [offset, count] : layout.data)
    for (uint64_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<char>(1 + i % 255);
  return bytes;
}

constexpr uint64_t k64K = 65536;

const Layout kLayouts[] = {
    {"empty", 0, {}},
    {"only zeros", 5 * k64K + 1234, {}},
    {"zeros, shorter than a block", 1000, {}},
    {"holes at the start, in the middle and at the end",
     9 * k64K + 77,
     {{2 * k64K + 100, 5000}, {5 * k64K - 1, 1}, {5 * k64K + 4096, 3}, {6 * k64K, 20}}},
    {"data ends, then zeros to a length that is no block's end", 4 * k64K + 4095, {{0, 5000}}},
    {"the last byte alone", 3 * k64K + 10, {{3 * k64K + 9, 1}}},
    {"the first byte alone", 3 * k64K, {{0, 1}}},
    // Each unit of 4096 bytes holds one byte at its very end: no block is
    // all zeros, so nothing may be skipped.
    {"a byte at the end of every unit",
     8 * 4096,
     {{4095, 1},
      {2 * 4096 - 1, 1},
      {3 * 4096 - 1, 1},
      {4 * 4096 - 1, 1},
      {5 * 4096 - 1, 1},
      {6 * 4096 - 1, 1},
      {7 * 4096 - 1, 1},
      {8 * 4096 - 1, 1}}},
    {"zero runs that start and end inside blocks",
     6 * k64K,
     {{0, 4097}, {3 * 4096 + 1, 2}, {k64K - 1, 2}, {3 * k64K + 8191, 1}}},
    {"ordinary data", 3 * k64K + 999, {{0, 3 * k64K + 999}}},
};

// How a layout's bytes are handed in: lengths, repeated to the end.
struct Cuts {
  const char* name;
  std::vector<size_t> lengths;  // empty: all at once; {0}: a mixed random cut
};

const Cuts kCuts[] = {
    {"whole", {}},      {"blocks", {65536}}, {"4095", {4095}}, {"4097 then 1", {4097, 1}},
    {"10007", {10007}}, {"random", {0}},
};

std::vector<size_t> cutsOf(const Cuts& cuts, uint64_t size, uint32_t seed) {
  std::vector<size_t> out;
  std::mt19937 random(seed);
  const size_t mixed[] = {1, 2, 7, 4095, 4096, 4097, 30000};
  for (uint64_t at = 0, k = 0; at < size; ++k) {
    uint64_t n = size;
    if (!cuts.lengths.empty() && cuts.lengths[0] == 0)
      n = mixed[random() % (sizeof mixed / sizeof mixed[0])];
    else if (!cuts.lengths.empty())
      n = cuts.lengths[k % cuts.lengths.size()];
    if (n > size - at) n = size - at;
    out.push_back(static_cast<size_t>(n));
    at += n;
  }
  return out;
}

// The ranges that must hold data: every block of `holeSize` (the last one
// ending with the file) with a non-zero byte, neighbours merged.
std::vector<ByteRange> expectedData(const std::string& bytes, uint64_t holeSize) {
  std::vector<ByteRange> ranges;
  for (uint64_t from = 0; from < bytes.size(); from += holeSize) {
    uint64_t to = std::min<uint64_t>(from + holeSize, bytes.size());
    if (bytes.find_first_not_of('\0', from) >= to) continue;
    if (!ranges.empty() && ranges.back().offset + ranges.back().length == from)
      ranges.back().length += to - from;
    else
      ranges.push_back(ByteRange{from, to - from});
  }
  return ranges;
}

std::string show(const std::vector<ByteRange>& ranges) {
  std::string out;
  for (const ByteRange& r : ranges)
    out += "[" + std::to_string(r.offset) + "," + std::to_string(r.offset + r.length) + ") ";
  return out;
}

class SparseWriterTest : public testing::OpenDirectoryTest {
 protected:
  void SetUp() override {
    OpenDirectoryTest::SetUp();
    // Whether this file system shows holes at all: a file only given its
    // length is one hole where it does.
    CreateResult created;
    FileHandle file = createFileIn(root, "probe", &created);
    ASSERT_NE(file, kNoFile);
    systemHoleSize = holeSizeOf(file);
    ASSERT_EQ(allowHoles(file), Outcome::kDone);
    ASSERT_EQ(closeFileHandle(file), Outcome::kDone);
    holesShown = holesShow();
    if (!holesShown)
      std::printf("note: this file system does not show holes; bytes compared only\n");
  }

  // Writes `bytes` to a new file `name` in pieces of `cuts`; 0 as the hole
  // size asks the file system.
  void writeInPieces(const char* name, const std::string& bytes, const std::vector<size_t>& cuts,
                     uint32_t holeSize) {
    CreateResult created;
    FileHandle file = createFileIn(root, name, &created);
    ASSERT_NE(file, kNoFile) << lastErrorText();
    SparseWriter writer;
    if (holeSize == 0)
      writer.start(file);
    else
      writer.start(file, holeSize);
    size_t at = 0;
    for (size_t n : cuts) {
      ASSERT_EQ(writer.write(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n),
                Outcome::kDone)
          << lastErrorText();
      at += n;
    }
    EXPECT_EQ(writer.length(), bytes.size());
    ASSERT_EQ(writer.finish(), Outcome::kDone) << lastErrorText();
    ASSERT_EQ(closeFileHandle(file), Outcome::kDone);
  }

  uint32_t systemHoleSize = 0;
  bool holesShown = false;
};

TEST_F(SparseWriterTest, ZeroBlocksBecomeHolesWhateverTheCutsAndTheBytesStayExact) {
  int made = 0;
  for (const Layout& layout : kLayouts) {
    const std::string bytes = contentOf(layout);
    for (uint32_t holeSize : {0u, 4096u, 8192u, 65536u}) {
      const uint64_t effective = holeSize ? holeSize : systemHoleSize;
      for (const Cuts& cuts : kCuts) {
        SCOPED_TRACE(std::string(layout.name) + ", hole size " + std::to_string(effective) +
                     ", cuts " + cuts.name);
        const std::string name = "f" + std::to_string(made++);
        writeInPieces(name.c_str(), bytes, cutsOf(cuts, bytes.size(), made), holeSize);
        ASSERT_EQ(bytesOf(name.c_str()), bytes);
        // Holes smaller than the file system's own would not show.
        if (!holesShown || effective % systemHoleSize != 0) continue;
        std::vector<ByteRange> ranges;
        ASSERT_TRUE(dataRangesOf(at(name).c_str(), &ranges));
        EXPECT_EQ(show(ranges), show(expectedData(bytes, effective)));
      }
    }
  }
}

// A file copied to another (another file system's, in use) comes out the
// same, holes and all, from where its reading stands.
TEST_F(SparseWriterTest, ACopiedFileKeepsItsBytesAndItsHoles) {
  int made = 0;
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string bytes = contentOf(layout);
    const std::string source = "source" + std::to_string(made);
    const std::string copy = "copy" + std::to_string(made++);
    writeInPieces(source.c_str(), bytes, {bytes.size()}, 0);
    InputFile opened;
    FileHandle from = openFileIn(root, source.c_str(), &opened);
    ASSERT_NE(from, kNoFile);
    CreateResult created;
    FileHandle to = createFileIn(root, copy.c_str(), &created);
    ASSERT_NE(to, kNoFile);
    EXPECT_EQ(copyFileData(from, to), Outcome::kDone) << lastErrorText();
    closeFileHandle(from);
    ASSERT_EQ(closeFileHandle(to), Outcome::kDone);
    ASSERT_EQ(bytesOf(copy.c_str()), bytes);
    if (!holesShown) continue;
    std::vector<ByteRange> ranges;
    ASSERT_TRUE(dataRangesOf(at(copy).c_str(), &ranges));
    EXPECT_EQ(show(ranges), show(expectedData(bytes, systemHoleSize)));
  }
}

// A length or a write that the file refuses is a failure, as a write is.
TEST_F(SparseWriterTest, AFailedLengthOrWriteFails) {
  ASSERT_TRUE(create(root, "readonly", ""));
  InputFile opened;
  for (bool zeros : {true, false}) {
    SCOPED_TRACE(zeros ? "zeros" : "data");
    FileHandle file = openFileIn(root, "readonly", &opened);
    ASSERT_NE(file, kNoFile);
    SparseWriter writer;
    writer.start(file);
    std::string bytes(3 * k64K, zeros ? '\0' : 'x');
    Outcome wrote = writer.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (zeros) {
      EXPECT_EQ(wrote, Outcome::kDone);  // nothing is written before the end
      EXPECT_EQ(writer.finish(), Outcome::kFailed);
    } else {
      EXPECT_EQ(wrote, Outcome::kFailed);
    }
    closeFileHandle(file);
  }
}

}  // namespace
}  // namespace vorn
