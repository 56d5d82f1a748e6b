#include "create/zstd_encode_stage.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>
#include <vector>

#include "coro/window_ops.h"

namespace vorn {
namespace {

ZstdEncodeStage stage;  // stages never live on a test's stack
uint8_t input[300000];

// Runs the stage over `size` input bytes with an output window of
// `room` bytes at a time; returns the codes it yielded, output in `frame`.
std::vector<int32_t> compress(uint32_t size, uint32_t room, std::vector<uint8_t>* frame) {
  static uint8_t out[1 << 16];
  std::vector<int32_t> codes;
  initCoroutine(&stage);
  stage.setBody(&ZstdEncodeStage::run);
  stage.input().cover(input, size);
  stage.output().cover(out, room);
  bool ended = false;
  for (int steps = 0; steps < 100000; ++steps) {
    int32_t code = resume(&stage);
    codes.push_back(code);
    frame->insert(frame->end(), stage.output().begin, stage.output().cur);
    stage.output().cover(out, room);
    if (code == kDone) break;
    if (code == kNeedInput) {
      EXPECT_FALSE(ended);
      signalEndOfInput(&stage);
      ended = true;
    }
  }
  return codes;
}

TEST(ZstdEncodeStage, OneFrameWithoutSizeOrChecksum) {
  for (uint32_t i = 0; i < sizeof input; ++i) input[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  const uint32_t sizes[] = {0, 1, sizeof input};
  const uint32_t rooms[] = {7, 1 << 16};
  for (uint32_t size : sizes) {
    for (uint32_t room : rooms) {
      ASSERT_TRUE(startCompression(&stage, 3, 23));
      std::vector<uint8_t> frame;
      std::vector<int32_t> codes = compress(size, room, &frame);
      finishCompression(&stage);
      ASSERT_EQ(codes.back(), kDone);
      EXPECT_EQ(stage.failure, nullptr);
      ZSTD_frameHeader header;
      ASSERT_EQ(ZSTD_getFrameHeader(&header, frame.data(), frame.size()), 0u);
      EXPECT_EQ(header.frameContentSize, ZSTD_CONTENTSIZE_UNKNOWN);
      EXPECT_EQ(header.checksumFlag, 0u);
      // With no input at all the library knows the frame is empty and
      // shrinks the window to its minimum.
      if (size > 0) {
        EXPECT_EQ(header.windowSize, 1u << 23);
      }
      EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
      std::vector<uint8_t> back(size + 1);
      size_t n = ZSTD_decompress(back.data(), back.size(), frame.data(), frame.size());
      ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
      ASSERT_EQ(n, size);
      EXPECT_EQ(std::memcmp(back.data(), input, size), 0);
    }
  }
}

TEST(ZstdEncodeStage, RefusedParametersAreReported) {
  EXPECT_FALSE(startCompression(&stage, 3, 5));  // below the smallest window
  EXPECT_NE(stage.failure, nullptr);
  finishCompression(&stage);
  EXPECT_EQ(stage.cstream, nullptr);
}

TEST(ZstdEncodeStage, LibraryErrorEndsTheStageInsteadOfLooping) {
  ASSERT_TRUE(startCompression(&stage, 3, 23));
  // A pledged size the input breaks makes the library fail.
  ASSERT_FALSE(ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(stage.cstream, 10)));
  std::vector<uint8_t> frame;
  std::vector<int32_t> codes = compress(sizeof input, 1 << 16, &frame);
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
