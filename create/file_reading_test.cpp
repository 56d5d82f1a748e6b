// The rules of file_reading.h, one row each, through the read seam: what
// the file's size at the open and its file system promise, and what the
// successive reads give, decide the bytes stored, whether the file
// changed or failed, and how many reads it took.
#include "create/file_reading.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "coro/window_ops.h"

namespace vorn {
namespace {

constexpr uint64_t kBlock = kBlockSize;

// What one read gives: a byte count, all that was asked, or a failure.
struct Step {
  int64_t bytes;  // kAsked: as many as asked; kFails: -1 with `error`
  int error;
};
constexpr int64_t kAsked = -2;
constexpr int64_t kFails = -1;
constexpr Step give(int64_t bytes) {
  return Step{bytes, 0};
}
constexpr Step kFull = {kAsked, 0};
constexpr Step kEnd = {0, 0};
constexpr Step fail(int error) {
  return Step{kFails, error};
}

// What the open said of the size.
enum class Sizes { kLength, kExact, kMadeUp };

struct Row {
  const char* name;
  uint64_t size;
  Sizes sizes;
  std::vector<Step> reads;
  uint64_t stored;
  bool changed;
  int failure;  // 0: none
  size_t calls;
};

// The read the seam gets: the row's steps, one a call, each byte its
// offset's low byte, so that a byte out of place shows.
const std::vector<Step>* script;
size_t calls;
uint64_t given;

uint8_t byteAt(uint64_t offset) {
  return static_cast<uint8_t>(offset * 7 + 1);
}

size_t scriptedRead(FileHandle, void* buffer, size_t capacity) {
  if (calls >= script->size()) {
    ADD_FAILURE() << "read " << calls + 1 << " is past the script";
    ++calls;
    return 0;
  }
  const Step step = (*script)[calls++];
  if (step.bytes == kFails) {
    errno = step.error;
    return kReadFailed;
  }
  size_t n = step.bytes == kAsked ? capacity : static_cast<size_t>(step.bytes);
  EXPECT_LE(n, capacity) << "the script gives more than was asked";
  if (n > capacity) n = capacity;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < n; ++i) bytes[i] = byteAt(given + i);
  given += n;
  return n;
}

uint8_t block[kBlockSize];

TEST(FileReading, EachRowOfTheRules) {
  // clang-format off
  const Row rows[] = {
      // name
      //   size at the open, what it is; the reads; bytes stored, changed, failure, reads
      {"fits one block: one read",
         3000, Sizes::kExact, {give(3000)}, 3000, false, 0, 1},
      {"fills the block: only a second read shows the end",
         kBlock, Sizes::kExact, {kFull, kEnd}, kBlock, false, 0, 2},
      {"fills the block, and grew after it",
         kBlock, Sizes::kExact, {kFull, give(10)}, kBlock, true, 0, 2},
      {"grew before the first read",
         3000, Sizes::kExact, {give(3500)}, 3000, true, 0, 1},
      {"several blocks",
         2 * kBlock + 5, Sizes::kExact, {kFull, kFull, give(5)}, 2 * kBlock + 5, false, 0, 3},
      {"several blocks, then grew",
         2 * kBlock + 5, Sizes::kExact, {kFull, kFull, give(10)}, 2 * kBlock + 5, true, 0, 3},
      {"short reads in the middle, where they are no end (a network file system)",
         10000, Sizes::kLength, {give(4000), give(3000), give(3000)}, 10000, false, 0, 3},
      {"short reads across blocks",
         kBlock + 100, Sizes::kLength, {give(1000), give(kBlock - 1000), give(60), give(40)},
         kBlock + 100, false, 0, 4},
      {"a short read where it is the end: it shrank (a disk file)",
         10000, Sizes::kExact, {give(4000)}, 4000, true, 0, 1},
      {"shrank, seen at the end (a network file system)",
         10000, Sizes::kLength, {give(6000), kEnd}, 6000, true, 0, 2},
      {"a real size that is not exact, and shorter: it shrank",
         4096, Sizes::kLength, {give(23), kEnd}, 23, true, 0, 2},
      {"size 0: read to the end",
         0, Sizes::kLength, {kFull, give(5000), kEnd}, kBlock + 5000, false, 0, 3},
      {"size 0, exact: empty",
         0, Sizes::kExact, {kEnd}, 0, false, 0, 1},
      {"size 0, exact, and it grew",
         0, Sizes::kExact, {give(5)}, 0, true, 0, 1},
      {"a made-up size, longer than the file (sys)",
         4096, Sizes::kMadeUp, {give(23), kEnd}, 23, false, 0, 2},
      {"a made-up size, shorter than the file",
         4096, Sizes::kMadeUp, {give(5000), give(3000), kEnd}, 8000, false, 0, 3},
      {"EIO in the middle",
         100000, Sizes::kExact, {kFull, fail(EIO)}, kBlock, false, EIO, 2},
      {"EIO at once",
         10, Sizes::kExact, {fail(EIO)}, 0, false, EIO, 1},
      {"a read that would block, at once (a trace pipe)",
         0, Sizes::kMadeUp, {fail(EAGAIN)}, 0, false, EAGAIN, 1},
      {"a read that would block after some bytes",
         0, Sizes::kMadeUp, {give(100), fail(EAGAIN)}, 100, false, EAGAIN, 2},
      {"a disk file's read that would block is not tried again",
         3000, Sizes::kExact, {fail(EAGAIN)}, 0, false, EAGAIN, 1},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    InputFile opened;
    opened.result = InputOpen::kOpened;
    opened.identity = FileIdentity{0, 0, false};
    opened.size = row.size;
    opened.sizeIsExact = row.sizes == Sizes::kExact;
    opened.sizeIsMadeUp = row.sizes == Sizes::kMadeUp;
    FileReading reading;
    startReading(&reading, FileHandle{3}, opened);
    EXPECT_EQ(reading.read, &readInputFile) << "the system's read by default";
    reading.read = &scriptedRead;
    script = &row.reads;
    calls = 0;
    given = 0;
    std::string stored;
    for (int blocks = 0; blocks < 100; ++blocks) {
      uint32_t n = readBlock(&reading, block, kBlockSize);
      if (n == 0) break;
      stored.append(reinterpret_cast<const char*>(block), n);
    }
    EXPECT_TRUE(reading.ended);
    EXPECT_EQ(stored.size(), row.stored);
    for (size_t i = 0; i < stored.size(); ++i) {
      if (static_cast<uint8_t>(stored[i]) != byteAt(i)) {
        ADD_FAILURE() << "byte " << i << " is out of place";
        break;
      }
    }
    EXPECT_EQ(reading.changed, row.changed);
    if (reading.changed) {
      EXPECT_EQ(bytesStored(reading), row.stored) << "the note's count";
    }
    EXPECT_EQ(reading.failed, row.failure != 0);
    EXPECT_EQ(reading.failure, row.failure);
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(readBlock(&reading, block, kBlockSize), 0u) << "an ended file stays ended";
    EXPECT_EQ(calls, row.calls);
  }
}

TEST(FileReading, AFileThatCouldNotBeOpenedHasEndedAtOnce) {
  InputFile opened;
  opened.result = InputOpen::kFailed;
  opened.identity = FileIdentity{0, 0, false};
  opened.size = 0;
  opened.sizeIsExact = false;
  opened.sizeIsMadeUp = false;
  FileReading reading;
  startReading(&reading, kNoFile, opened);
  const std::vector<Step> none;
  script = &none;
  calls = 0;
  reading.read = &scriptedRead;
  EXPECT_EQ(readBlock(&reading, block, kBlockSize), 0u);
  EXPECT_EQ(calls, 0u);
  EXPECT_FALSE(reading.changed || reading.failed);
}

}  // namespace
}  // namespace vorn
