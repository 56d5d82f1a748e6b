#include "format/terminator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "coro/stage_driver_test_util.h"
#include "format/coder_test_util.h"

namespace vorn {
namespace {

using namespace vorn::testing;

TerminatorEncoder<kFilePattern> gFileEncoder;
TerminatorEncoder<kDataStreamPattern> gStreamEncoder;
TerminatorDecoder<kFilePattern> gFileDecoder;
TerminatorDecoder<kDataStreamPattern> gStreamDecoder;

// The coding with one pattern, by its first byte.
struct Coding {
  uint8_t p0;
  DriveResult encode(const Bytes& in, const DriveOptions& options = {}) const {
    return p0 == kFilePattern ? drive(&gFileEncoder, in, options)
                              : drive(&gStreamEncoder, in, options);
  }
  DriveResult decode(const Bytes& in, const DriveOptions& options = {}) const {
    return p0 == kFilePattern ? drive(&gFileDecoder, in, options)
                              : drive(&gStreamDecoder, in, options);
  }
  // The tables are written for the file pattern; for the data-stream
  // pattern 99 and 9A trade places (p0 becomes 9A, the other pattern 99).
  Bytes adapt(Bytes b) const {
    if (p0 == kDataStreamPattern)
      for (uint8_t& x : b) x = x == 0x99 ? 0x9A : x == 0x9A ? 0x99 : x;
    return b;
  }
};
const Coding kCodings[] = {{kFilePattern}, {kDataStreamPattern}};

struct Row {
  Bytes in;
  Bytes out;
  size_t unconsumed;  // decoder rows: bytes left after the terminator
};

const Row kEncoderRows[] = {
    {{}, {0x99, 0x19, 0xD3, 0xFF}, 0},
    {{0x41}, {0x41, 0x99, 0x19, 0xD3, 0xFF}, 0},
    {{0x99, 0x19, 0xD3, 0xFF}, {0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x99, 0x19, 0xD3, 0xFF}, 0},
    {{0x99, 0x19, 0xD3, 0xFE}, {0x99, 0x19, 0xD3, 0xFE, 0xFE, 0x99, 0x19, 0xD3, 0xFF}, 0},
    {{0x99, 0x19, 0xD3, 0xFD}, {0x99, 0x19, 0xD3, 0xFD, 0x99, 0x19, 0xD3, 0xFF}, 0},
    {{0x99, 0x19, 0xD3}, {0x99, 0x19, 0xD3, 0x99, 0x19, 0xD3, 0xFF}, 0},
    {{0x99, 0x99, 0x19, 0xD3, 0xFF},
     {0x99, 0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x99, 0x19, 0xD3, 0xFF},
     0},
    {{0x99, 0x19, 0xD3, 0xFF, 0x19, 0xD3, 0xFF},
     {0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFF},
     0},
    {{0x9A, 0x19, 0xD3, 0xFF}, {0x9A, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFF}, 0},
    // An escaped-looking sequence in the raw data.
    {{0x99, 0x19, 0xD3, 0xFE, 0xFF},
     {0x99, 0x19, 0xD3, 0xFE, 0xFE, 0xFF, 0x99, 0x19, 0xD3, 0xFF},
     0},
};

const Row kDecoderRows[] = {
    {{0x41, 0x99, 0x19, 0xD3, 0xFF, 0x52, 0x53}, {0x41}, 2},
    {{0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x99, 0x19, 0xD3, 0xFF}, {0x99, 0x19, 0xD3, 0xFF}, 0},
    {{0x99, 0x19, 0xD3, 0xFE, 0xFE, 0x99, 0x19, 0xD3, 0xFF}, {0x99, 0x19, 0xD3, 0xFE}, 0},
    {{0x99, 0x99, 0x19, 0xD3, 0xFF}, {0x99}, 0},
    {{0x99, 0x19, 0x99, 0x19, 0xD3, 0xFF}, {0x99, 0x19}, 0},
    {{0x99, 0x19, 0xD3, 0x41, 0x99, 0x19, 0xD3, 0xFF}, {0x99, 0x19, 0xD3, 0x41}, 0},
    {{0x99, 0x19, 0xD3, 0x99, 0x19, 0xD3, 0xFF}, {0x99, 0x19, 0xD3}, 0},
    {{0x99, 0x19}, {0x99, 0x19}, 0},
    {{0x99, 0x19, 0xD3, 0xFE}, {0x99, 0x19, 0xD3}, 0},
    {{0x41, 0x42}, {0x41, 0x42}, 0},
    // An escape before a byte the encoder never puts there: FE dropped, the
    // byte decoded as usual (here it starts the terminator).
    {{0x99, 0x19, 0xD3, 0xFE, 0x41, 0x42}, {0x99, 0x19, 0xD3, 0x41, 0x42}, 0},
    {{0x99, 0x19, 0xD3, 0xFE, 0x99, 0x19, 0xD3, 0xFF, 0x01}, {0x99, 0x19, 0xD3}, 1},
    // The other pattern is plain data.
    {{0x9A, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFF}, {0x9A, 0x19, 0xD3, 0xFF}, 0},
};

// Every way of cutting the input in two, one-byte input windows, and every
// small output window size: all give the row's output and leave the same
// bytes unconsumed.
std::vector<DriveOptions> cutsOf(size_t inSize, size_t outSize) {
  std::vector<DriveOptions> all;
  for (uint32_t cut = 1; cut < inSize; ++cut) {
    DriveOptions o;
    o.inSizes = {cut, kBlockSize};
    all.push_back(o);
  }
  for (uint32_t out = 1; out <= outSize + 1; ++out) {
    for (uint32_t in : {1u, kBlockSize}) {
      DriveOptions o;
      o.inSizes = {in};
      o.outSizes = {out};
      all.push_back(o);
    }
  }
  DriveOptions flags;
  flags.endByFlags = true;
  all.push_back(flags);
  return all;
}

// Encoder rows are also decoded back, cut the same way.
template <size_t kRows>
void checkTable(const Row (&rows)[kRows], bool encoderRows) {
  for (const Coding& coding : kCodings) {
    for (const Row& row : rows) {
      Bytes in = coding.adapt(row.in), out = coding.adapt(row.out);
      for (const DriveOptions& o : cutsOf(in.size(), out.size())) {
        DriveResult r = encoderRows ? coding.encode(in, o) : coding.decode(in, o);
        ASSERT_EQ(r.output(), out)
            << "p0 " << int{coding.p0} << " row of " << in.size() << " bytes, first block "
            << o.inSizes[0] << ", output " << o.outSizes[0];
        EXPECT_EQ(r.consumed, in.size() - row.unconsumed);
        if (encoderRows) {
          EXPECT_EQ(coding.decode(out, o).output(), in);
        }
      }
    }
  }
}

TEST(TerminatorCoding, EncoderTableAtEveryCut) {
  checkTable(kEncoderRows, true);
}

TEST(TerminatorCoding, DecoderTableAtEveryCut) {
  checkTable(kDecoderRows, false);
}

TEST(TerminatorCoding, DecoderLeavesTheBytesAfterTheTerminatorInItsWindow) {
  static uint8_t in[] = {0x41, 0x99, 0x19, 0xD3, 0xFF, 0x52, 0x53};
  static uint8_t out[16];
  initCoroutine(&gFileDecoder);
  gFileDecoder.setBody(&TerminatorDecoder<kFilePattern>::run);
  gFileDecoder.input().cover(in, sizeof in);
  gFileDecoder.output().cover(out, sizeof out);
  EXPECT_EQ(resume(&gFileDecoder), kDone);
  EXPECT_EQ(gFileDecoder.input().cur, in + 5);
  EXPECT_EQ(gFileDecoder.input().end, in + sizeof in);
  EXPECT_EQ(gFileDecoder.output().filled(), 1u);
}

TEST(TerminatorCoding, RestartedStagesCarryNothingOver) {
  for (const Coding& coding : kCodings) {
    uint8_t p = coding.p0;
    // Decoder, restarted in the same window after each terminator: the
    // second stream starts with FF, which must not end it.
    Bytes coded = {p, 0x19, 0xD3, 0xFF, 0xFF, 0x41, p, 0x19, 0xD3, 0xFF, p, 0x19};
    for (uint32_t in : {1u, 5u, kBlockSize}) {
      DriveOptions o;
      o.inSizes = {in};
      o.restartAfterDone = true;
      DriveResult r = coding.decode(coded, o);
      EXPECT_EQ(r.streams, (std::vector<Bytes>{{}, {0xFF, 0x41}, {p, 0x19}}));
    }
    // Encoder, restarted after a stream that ended in the prefix.
    auto* encoder = p == kFilePattern ? static_cast<Coroutine*>(&gFileEncoder)
                                      : static_cast<Coroutine*>(&gStreamEncoder);
    EXPECT_EQ(coding.encode({p, 0x19, 0xD3}).output(), (Bytes{p, 0x19, 0xD3, p, 0x19, 0xD3, 0xFF}));
    static uint8_t next[] = {0xFF};
    static uint8_t out[16];
    encoder->inputEnded = 0;
    encoder->input().cover(next, 1);
    encoder->output().cover(out, sizeof out);
    ASSERT_EQ(resume(encoder), kNeedInput);
    signalEndOfInput(encoder);
    ASSERT_EQ(resume(encoder), kDone);
    EXPECT_EQ(Bytes(out, encoder->output().cur), (Bytes{0xFF, p, 0x19, 0xD3, 0xFF}));
  }
}

std::vector<uint32_t> randomSizes(std::mt19937& rng) {
  static const uint32_t kChoices[] = {1, 2, 3, 4, 5, 7, 13, 64, 255, 4096, 65535, kBlockSize};
  std::vector<uint32_t> sizes;
  for (int k = 0; k < 5; ++k) sizes.push_back(kChoices[rng() % 12]);
  return sizes;
}

TEST(TerminatorCoding, RandomRoundTripOverManyWindowSizes) {
  std::mt19937 rng(20240607);
  for (int round = 0; round < 400; ++round) {
    const Coding& coding = kCodings[round % 2];
    size_t size = round % 5 == 0 ? rng() % 300000 : rng() % 3000;
    Bytes data = patternRichBytes(rng, size);
    DriveOptions o;
    o.inSizes = randomSizes(rng);
    o.outSizes = randomSizes(rng);
    Bytes coded = coding.encode(data, o).output();
    size_t escapes = coded.size() - data.size() - 4;
    EXPECT_LE(escapes, data.size() / 4);
    EXPECT_TRUE(
        std::equal(coded.end() - 4, coded.end(), coding.adapt({0x99, 0x19, 0xD3, 0xFF}).begin()));
    // Whatever follows the stream stays unconsumed.
    Bytes tail = {0xFF, static_cast<uint8_t>(rng()), coding.p0, 0x19};
    Bytes withTail = coded;
    withTail.insert(withTail.end(), tail.begin(), tail.end());
    std::swap(o.inSizes, o.outSizes);
    DriveResult back = coding.decode(withTail, o);
    ASSERT_EQ(back.output(), data) << "round " << round;
    EXPECT_EQ(back.consumed, coded.size());
  }
}

TEST(TerminatorCoding, OtherPatternPassesUntouched) {
  // Under each pattern, the other one's terminator is ordinary data, and the
  // data-stream coding leaves a whole file stream as it is.
  Bytes data = {0x41, 0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFE, 0x42};
  Bytes fileCoded = kCodings[0].encode(data).output();
  Bytes streamCoded = kCodings[1].encode(fileCoded).output();
  Bytes expectedFile = {0x41, 0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x9A, 0x19,
                        0xD3, 0xFE, 0x42, 0x99, 0x19, 0xD3, 0xFF};
  EXPECT_EQ(fileCoded, expectedFile);
  Bytes expectedStream = expectedFile;
  expectedStream.insert(expectedStream.begin() + 9, 0xFE);  // only 9A 19 D3 FE is escaped
  expectedStream.insert(expectedStream.end(), {0x9A, 0x19, 0xD3, 0xFF});
  EXPECT_EQ(streamCoded, expectedStream);
  EXPECT_EQ(kCodings[1].decode(streamCoded).output(), fileCoded);
  EXPECT_EQ(kCodings[0].decode(fileCoded).output(), data);
}

}  // namespace
}  // namespace vorn
