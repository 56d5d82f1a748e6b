#include "extract/zstd_decode_stage.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "coro/stage_driver_test_util.h"
#include "report/recording_reporter_test_util.h"

namespace vorn {
namespace {

using testing::Bytes;
using testing::DriveOptions;
using testing::DriveResult;

ZstdDecodeStage stage;
testing::RecordingReporter heard;

const char kDamaged[] = "compressed data is damaged; the rest of the data section is skipped";
const char kCutShort[] = "compressed data ends before its frame is complete";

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

// A frame with the content checksum, as archives have it.
Bytes compressWithChecksum(const Bytes& data) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  Bytes out(ZSTD_compressBound(data.size()));
  size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(cctx);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// Bytes that do not compress, so the frame keeps them as they are in raw
// blocks, where a changed byte decodes without an error.
Bytes noise(size_t size) {
  Bytes out(size);
  uint64_t x = 88172645463325252u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<uint8_t>(x >> 32);
  }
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
  heard.clear();
  EXPECT_TRUE(startDecompression(&stage, &heard));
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
    EXPECT_TRUE(heard.losses.empty());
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
    EXPECT_EQ(heard.losses, std::vector<std::string>{
                                "data follows the end of the compressed frame; it is skipped"});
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
  EXPECT_EQ(heard.losses, std::vector<std::string>{kDamaged});

  Bytes cut(frame.begin(), frame.begin() + frame.size() / 2);
  r = decode(cut, {});
  EXPECT_TRUE(stage.damaged);
  EXPECT_TRUE(r.otherCodes.empty());
  out = r.output();
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
  EXPECT_EQ(heard.losses, std::vector<std::string>{kCutShort});

  r = decode(Bytes(), {});
  EXPECT_TRUE(stage.damaged);  // not even a frame
  EXPECT_EQ(heard.losses, std::vector<std::string>{kCutShort});
}

// A damaged block header costs nothing before it: the block in front of
// it is passed on whole, whatever the cuts of input and output.
TEST(ZstdDecodeStage, ADamagedBlockHeaderKeepsTheBlockBeforeIt) {
  Bytes data = payload(300000);
  Bytes garbled = withBadSecondBlock(compress(data));
  const DriveOptions cuts[] = {{}, {{1}, {1}}, {{100}, {65536}}, {{65536}, {1000}}};
  for (const DriveOptions& options : cuts) {
    DriveResult r = decode(garbled, options);
    EXPECT_TRUE(stage.damaged);
    EXPECT_EQ(r.otherCodes, std::vector<int32_t>{kDecompressionFailed});
    EXPECT_EQ(r.output(), Bytes(data.begin(), data.begin() + ZSTD_BLOCKSIZE_MAX));
    EXPECT_EQ(heard.losses, std::vector<std::string>{kDamaged});
  }
}

// The checksum is verified after the last block. Everything decoded up to
// then, the last block too, must have been passed on, whatever the cuts
// of input and output; only then is the mismatch reported.
TEST(ZstdDecodeStage, ChecksumMismatchComesAfterTheWholeContent) {
  const size_t kChecksum = SIZE_MAX;
  struct Case {
    const char* what;
    Bytes data;
    size_t flip;  // the content byte changed (found in the raw blocks), or
                  // kChecksum - k for the checksum's k-th byte
  };
  Bytes text = payload(300000);
  Bytes raw = noise(200000);
  const Case cases[] = {
      {"small, checksum byte 3", payload(1000), kChecksum - 3},
      {"several blocks, checksum byte 0", text, kChecksum},
      {"raw blocks, the middle", raw, 100000},
      {"raw blocks, the last content byte", raw, raw.size() - 1},
      {"empty content, checksum byte 1", Bytes(), kChecksum - 1},
  };
  const DriveOptions cuts[] = {
      {},
      {{1}, {1}},
      {{7, 65536, 3}, {5, 65536}},
      {{65536}, {1000}},
  };
  for (const Case& c : cases) {
    Bytes frame = compressWithChecksum(c.data);
    Bytes flipped = frame;
    Bytes decoded = c.data;
    if (c.flip >= kChecksum - 3) {
      flipped[frame.size() - 4 + (kChecksum - c.flip)] ^= 0x10;
    } else {
      size_t from = c.flip + 16 <= c.data.size() ? c.flip : c.data.size() - 16;
      auto at = std::search(frame.begin(), frame.end(), c.data.begin() + from,
                            c.data.begin() + from + 16);
      ASSERT_NE(at, frame.end()) << c.what << ": not kept as it is";
      flipped[(at - frame.begin()) + (c.flip - from)] ^= 0x10;
      decoded[c.flip] ^= 0x10;
    }
    for (const DriveOptions& options : cuts) {
      SCOPED_TRACE(::testing::Message() << c.what << ", input cut " << options.inSizes[0]
                                        << ", output cut " << options.outSizes[0]);
      DriveResult r = decode(frame, options);
      EXPECT_EQ(r.output(), c.data);
      EXPECT_FALSE(stage.damaged);
      EXPECT_FALSE(stage.checksumFailed);

      r = decode(flipped, options);
      EXPECT_TRUE(stage.damaged);
      EXPECT_TRUE(stage.checksumFailed);
      EXPECT_EQ(r.otherCodes, std::vector<int32_t>{kDecompressionFailed});
      EXPECT_EQ(r.consumed, flipped.size());
      EXPECT_EQ(r.output().size(), decoded.size());
      EXPECT_TRUE(r.output() == decoded);
      EXPECT_EQ(heard.losses, std::vector<std::string>{
                                  "the archive's compressed data fails its checksum: the files "
                                  "extracted from it may be damaged"});
    }
  }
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
      EXPECT_EQ(heard.losses.size(), 1u);
    }
  }
  // A real frame that merely holds the same bytes is not one.
  DriveResult r = decode(compress(skippable), {});
  EXPECT_EQ(r.output(), skippable);
  EXPECT_FALSE(stage.damaged);
}

TEST(ZstdDecodeStage, WithoutAStreamEverythingIsSkipped) {
  heard.clear();
  stage.reporter = &heard;
  stage.dstream = nullptr;
  DriveResult r = testing::drive(&stage, compress(payload(100)), {{10}, {65536}});
  EXPECT_TRUE(stage.damaged);
  EXPECT_TRUE(r.output().empty());
  EXPECT_TRUE(heard.losses.empty()) << "the owner reported the set-up's failure";
}

}  // namespace
}  // namespace vorn
