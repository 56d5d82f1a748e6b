#include "extract/zstd_decode_stage.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include "coro/stage_driver_test_util.h"

namespace vorn {
namespace {

using testing::Bytes;
using testing::DriveOptions;
using testing::DriveResult;

ZstdDecodeStage stage;

Bytes payload(size_t size) {
  Bytes out(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>("abcdefgh\x99\x19\xd3\xff"[(x >> 16) % 12]);
  }
  return out;
}

Bytes compress(const Bytes& data) {
  Bytes out(ZSTD_compressBound(data.size()));
  size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// Gives the frame's second block the reserved block type, which every
// decoder must reject.
Bytes withBadSecondBlock(Bytes frame) {
  uint8_t fhd = frame[4];
  size_t pos = 5;
  bool single = fhd & 0x20;
  if (!single) pos += 1;
  static const size_t kDictIdSize[4] = {0, 1, 2, 4};
  pos += kDictIdSize[fhd & 3];
  static const size_t kContentSize[4] = {0, 2, 4, 8};
  pos += (fhd >> 6) == 0 ? (single ? 1 : 0) : kContentSize[fhd >> 6];
  uint32_t header = frame[pos] | (frame[pos + 1] << 8) | (frame[pos + 2] << 16);
  EXPECT_FALSE(header & 1) << "needs a frame of two blocks at least";
  uint32_t type = (header >> 1) & 3;
  uint32_t size = header >> 3;
  pos += 3 + (type == 1 ? 1 : size);
  frame[pos] |= 6;
  return frame;
}

DriveResult decode(const Bytes& input, const DriveOptions& options) {
  EXPECT_TRUE(startDecompression(&stage));
  DriveResult r = testing::drive(&stage, input, options);
  finishDecompression(&stage);
  return r;
}

TEST(ZstdDecodeStage, DecodesOneFrameInAnyWindowCuts) {
  Bytes data = payload(300000);
  Bytes frame = compress(data);
  const DriveOptions cuts[] = {
      {},
      {{1}, {1}},
      {{7, 65536, 3}, {5, 65536}},
      {{65536}, {1000}},
  };
  for (const DriveOptions& options : cuts) {
    DriveResult r = decode(frame, options);
    EXPECT_EQ(r.output(), data);
    EXPECT_EQ(r.consumed, frame.size());
    EXPECT_TRUE(r.otherCodes.empty());
    EXPECT_FALSE(stage.damaged);
  }
}

TEST(ZstdDecodeStage, EmptyFrame) {
  DriveResult r = decode(compress(Bytes()), {});
  EXPECT_TRUE(r.output().empty());
  EXPECT_FALSE(stage.damaged);
}

TEST(ZstdDecodeStage, NeverOffersBytesPastTheFrame) {
  Bytes data = payload(1000);
  Bytes input = compress(data);
  size_t frameSize = input.size();
  input.insert(input.end(), {1, 2, 3});
  for (const DriveOptions& options : {DriveOptions{}, DriveOptions{{1}, {1}}}) {
    DriveResult r = decode(input, options);
    EXPECT_EQ(r.output(), data);  // the trailing bytes reach no decompressor
    EXPECT_TRUE(stage.damaged);   // but are reported, and taken
    EXPECT_EQ(r.consumed, frameSize + 3);
  }
}

TEST(ZstdDecodeStage, DamagedOrCutFramesAreReportedAndSkipped) {
  Bytes data = payload(300000);
  Bytes frame = compress(data);
  Bytes garbled = withBadSecondBlock(frame);
  DriveResult r = decode(garbled, {{100}, {65536}});
  EXPECT_TRUE(stage.damaged);
  EXPECT_EQ(r.otherCodes, std::vector<int32_t>{kDecompressionFailed});
  EXPECT_EQ(r.consumed, garbled.size());
  Bytes out = r.output();
  EXPECT_LT(out.size(), data.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

  Bytes cut(frame.begin(), frame.begin() + frame.size() / 2);
  r = decode(cut, {});
  EXPECT_TRUE(stage.damaged);
  EXPECT_TRUE(r.otherCodes.empty());
  out = r.output();
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

  r = decode(Bytes(), {});
  EXPECT_TRUE(stage.damaged);  // not even a frame
}

// A skippable frame is no archive's frame: alone, or before a real one
// (which the decompressor would otherwise take for data after the frame).
TEST(ZstdDecodeStage, ASkippableFrameInThePlaceOfTheFrameIsDamage) {
  Bytes skippable = {0x53, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 'a', 'b', 'c'};
  Bytes frame = compress(payload(1000));
  Bytes both = skippable;
  both.insert(both.end(), frame.begin(), frame.end());
  for (const Bytes& input : {skippable, both}) {
    for (const DriveOptions& options : {DriveOptions{}, DriveOptions{{1}, {1}}}) {
      DriveResult r = decode(input, options);
      EXPECT_TRUE(stage.damaged);
      EXPECT_TRUE(r.output().empty());
      EXPECT_EQ(r.consumed, input.size());
    }
  }
  // A real frame that merely holds the same bytes is not one.
  DriveResult r = decode(compress(skippable), {});
  EXPECT_EQ(r.output(), skippable);
  EXPECT_FALSE(stage.damaged);
}

TEST(ZstdDecodeStage, WithoutAStreamEverythingIsSkipped) {
  stage.dstream = nullptr;
  DriveResult r = testing::drive(&stage, compress(payload(100)), {{10}, {65536}});
  EXPECT_TRUE(stage.damaged);
  EXPECT_TRUE(r.output().empty());
}

}  // namespace
}  // namespace vorn
