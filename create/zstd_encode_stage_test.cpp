#include "create/zstd_encode_stage.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <vector>

#include "coro/window_ops.h"

namespace vorn {
namespace {

constexpr uint64_t kMemory = uint64_t{192} << 20;

ZstdEncodeStage stage;  // stages never live on a test's stack
// Big enough for several compression jobs at any job size the stage uses.
uint8_t input[6 << 20];

// Runs the stage over `size` input bytes given `chunk` bytes at a time,
// with an output window of `room` bytes at a time; returns the codes it
// yielded, output in `frame`.
std::vector<int32_t> compress(uint32_t size, uint32_t room, std::vector<uint8_t>* frame,
                              uint32_t chunk = UINT32_MAX) {
  static uint8_t out[1 << 16];
  std::vector<int32_t> codes;
  initCoroutine(&stage);
  stage.setBody(&ZstdEncodeStage::run);
  uint32_t given = size < chunk ? size : chunk;
  stage.input().cover(input, given);
  stage.output().cover(out, room);
  bool ended = false;
  for (int steps = 0; steps < 1000000; ++steps) {
    int32_t code = resume(&stage);
    codes.push_back(code);
    frame->insert(frame->end(), stage.output().begin, stage.output().cur);
    stage.output().cover(out, room);
    if (code == kDone) break;
    if (code == kNeedInput) {
      EXPECT_FALSE(ended);
      EXPECT_TRUE(stage.input().exhausted());
      if (given < size) {
        uint32_t next = size - given < chunk ? size - given : chunk;
        stage.input().cover(input + given, next);
        given += next;
      } else {
        signalEndOfInput(&stage);
        ended = true;
      }
    }
  }
  return codes;
}

// Text from a vocabulary in a random order: compressible, never repeating
// for long.
void fillWithText(uint32_t size) {
  static const char* const words[] = {"stage ", "frame ",  "window ", "block ", "job ",
                                      "zstd ",  "worker ", "thread ", "byte ",  "archive ",
                                      "tree ",  "file ",   "\n",      "0123 ",  "level "};
  uint32_t state = 2019;
  for (uint32_t i = 0; i < size;) {
    state = state * 1103515245u + 12345u;
    for (const char* c = words[(state >> 16) % 15]; *c && i < size; ++c) input[i++] = *c;
  }
}

std::vector<uint8_t> decompressed(const std::vector<uint8_t>& frame, uint32_t limit) {
  std::vector<uint8_t> back(limit + 1);
  size_t n = ZSTD_decompress(back.data(), back.size(), frame.data(), frame.size());
  EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
  back.resize(ZSTD_isError(n) ? 0 : n);
  return back;
}

TEST(ZstdEncodeStage, OneFrameWithChecksumWithoutSize) {
  for (uint32_t i = 0; i < sizeof input; ++i) input[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  const uint32_t sizes[] = {0, 1, 300000};
  const uint32_t rooms[] = {7, 1 << 16};
  for (uint32_t size : sizes) {
    for (uint32_t room : rooms) {
      ASSERT_TRUE(startCompression(&stage, 3, 23, 2, kMemory));
      std::vector<uint8_t> frame;
      std::vector<int32_t> codes = compress(size, room, &frame);
      finishCompression(&stage);
      ASSERT_EQ(codes.back(), kDone);
      EXPECT_EQ(stage.failure, nullptr);
      ZSTD_frameHeader header;
      ASSERT_EQ(ZSTD_getFrameHeader(&header, frame.data(), frame.size()), 0u);
      EXPECT_EQ(header.frameContentSize, ZSTD_CONTENTSIZE_UNKNOWN);
      EXPECT_EQ(header.checksumFlag, 1u);
      // With no input at all the library knows the frame is empty and
      // shrinks the window to its minimum.
      if (size > 0) {
        EXPECT_EQ(header.windowSize, 1u << 23);
      }
      EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
      std::vector<uint8_t> back = decompressed(frame, size);
      ASSERT_EQ(back.size(), size);
      EXPECT_EQ(std::memcmp(back.data(), input, size), 0);
    }
  }
}

// Several jobs' worth of input: every worker count, every way of giving
// the input and every output room make the same frame, which holds the
// input. Also with a level's own parameters (window -1) and a negative level.
TEST(ZstdEncodeStage, SameFrameForEveryWorkerCount) {
  const uint32_t size = sizeof input;
  fillWithText(size);
  struct Setting {
    int32_t level;
    int32_t windowLog;
  };
  const Setting settings[] = {{3, 23}, {1, -1}, {-5, 23}};
  struct Run {
    int32_t workers;
    uint32_t chunk;
    uint32_t room;
  };
  const Run runs[] = {{1, 1 << 16, 1 << 16}, {2, 1 << 16, 1 << 16}, {4, 1 << 16, 1 << 16},
                      {3, 100000, 777},      {0, 1 << 16, 1 << 16}, {64, 1 << 16, 1 << 16}};
  for (const Setting& setting : settings) {
    std::vector<uint8_t> first;
    for (const Run& run : runs) {
      SCOPED_TRACE(testing::Message() << "level " << setting.level << ", workers " << run.workers
                                      << ", chunk " << run.chunk << ", room " << run.room);
      ASSERT_TRUE(startCompression(&stage, setting.level, setting.windowLog, run.workers, kMemory));
      std::vector<uint8_t> frame;
      std::vector<int32_t> codes = compress(size, run.room, &frame, run.chunk);
      finishCompression(&stage);
      ASSERT_EQ(codes.back(), kDone);
      ASSERT_EQ(stage.failure, nullptr);
      if (first.empty()) {
        first = frame;
        EXPECT_LT(frame.size(), size / 2);
        std::vector<uint8_t> back = decompressed(frame, size);
        ASSERT_EQ(back.size(), size);
        EXPECT_EQ(std::memcmp(back.data(), input, size), 0);
      } else {
        EXPECT_TRUE(frame == first) << frame.size() << " bytes against " << first.size();
      }
    }
  }
}

// Up to level 9 every worker asked for; above, as many as fit the memory
// given (an eighth of the machine's), at least one.
TEST(ZstdEncodeStage, HighLevelsTakeWhatTheMemoryAllows) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  struct Case {
    int32_t level;
    int32_t asked;
    uint64_t memory;
    int32_t workers;
  } cases[] = {
      {3, 1, 192 * kMiB, 1},     {3, 16, 192 * kMiB, 16},   {3, 64, 64 * kMiB, 64},
      {9, 64, 192 * kMiB, 64},   {1, 16, 16 * kMiB, 16},    {-5, 4, 1 * kMiB, 4},
      {3, 0, 192 * kMiB, 1},     {19, 0, 192 * kMiB, 1},    {19, 1, 3072 * kMiB, 1},
      {19, 4, 192 * kMiB, 2},    {19, 64, 192 * kMiB, 2},   {19, 15, 1024 * kMiB, 15},
      {19, 64, 1024 * kMiB, 15}, {19, 64, 3072 * kMiB, 47}, {19, 64, 256 * kMiB, 3},
      {19, 64, 32 * kMiB, 1},    {22, 16, 192 * kMiB, 2},   {12, 4, 192 * kMiB, 3},
      {10, 64, 192 * kMiB, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(workersForLevel(c.level, 23, c.asked, c.memory), c.workers)
        << "level " << c.level << ", " << c.asked << " asked, " << c.memory / kMiB << " MiB";
  // The share is what the bound is divided by: level 19's is some 65 MiB.
  EXPECT_GT(workerMemory(19, 23), 60 * kMiB);
  EXPECT_LT(workerMemory(19, 23), 70 * kMiB);
  EXPECT_LT(workerMemory(3, 23), 8 * kMiB);
}

TEST(ZstdEncodeStage, RefusedParametersAreReported) {
  EXPECT_FALSE(startCompression(&stage, 3, 5, 1, kMemory));  // below the smallest window
  EXPECT_NE(stage.failure, nullptr);
  finishCompression(&stage);
  EXPECT_EQ(stage.cstream, nullptr);
}

TEST(ZstdEncodeStage, LibraryErrorEndsTheStageInsteadOfLooping) {
  ASSERT_TRUE(startCompression(&stage, 3, 23, 2, kMemory));
  // A pledged size the input breaks makes the library fail.
  ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(stage.cstream, 10)));
  std::vector<uint8_t> frame;
  std::vector<int32_t> codes = compress(300000, 1 << 16, &frame);
  finishCompression(&stage);
  EXPECT_EQ(codes.back(), kDone);
  EXPECT_NE(stage.failure, nullptr);
  int errors = 0;
  for (int32_t code : codes) errors += code == kCompressionFailed;
  EXPECT_EQ(errors, 1);
  EXPECT_LT(codes.size(), 10u);
}

}  // namespace
}  // namespace vorn
