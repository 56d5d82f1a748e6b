#include "extract/staging/stored_splitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "coro/copy_stage.h"
#include "coro/pipe_stage.h"
#include "coro/stage_driver_test_util.h"
#include "extract/staging/stream_splitter.h"
#include "format/coder_test_util.h"
#include "format/terminator.h"

namespace vorn {
namespace {

using testing::Bytes;

// Every call a sink gets, and every refill of the stage's input between
// them, in one log.
class RecordingSink final : public StreamSink {
 public:
  explicit RecordingSink(std::string* log) : log_(log) {}
  void setSpaces(std::vector<uint32_t> sizes) { sizes_ = std::move(sizes); }

  void begin() override { *log_ += "B"; }
  SinkSpace space() override {
    uint32_t size = sizes_[spaces_++ % sizes_.size()];
    block_.assign(size, 0xEE);
    *log_ += "S" + std::to_string(size);
    return SinkSpace{block_.data(), size};
  }
  void append(uint32_t count) override {
    static const char kHex[] = "0123456789ABCDEF";
    *log_ += "A(";
    for (uint32_t i = 0; i < count; ++i) {
      *log_ += kHex[block_[i] >> 4];
      *log_ += kHex[block_[i] & 15];
    }
    *log_ += ")";
  }
  void markCut() override { *log_ += "C"; }
  void end() override { *log_ += "E"; }
  void finish() override { *log_ += "F"; }

 private:
  std::string* log_;
  std::vector<uint32_t> sizes_{kBlockSize};
  size_t spaces_ = 0;
  Bytes block_;
};

using ReferenceChain =
    PipeStage<PipeStage<TerminatorDecoder<kDataStreamPattern>, CopyStage>, StreamSplitter>;
ReferenceChain gReference;
StoredSplitter gFused;
uint8_t gOutput[kBlockSize];

struct Outcome {
  std::string log;
  size_t left = 0;  // bytes left in the input window: what follows the data section
  bool operator==(const Outcome& o) const { return log == o.log && left == o.left; }
};

void attach(StoredSplitter* stage, StreamSink* sink) {
  stage->setUp(sink);
}
void attach(ReferenceChain* chain, StreamSink* sink) {
  chain->childB.setUp(sink);
}

// Pumps the stage as the extraction's driver does, with input blocks of
// the given sizes (cycled); "R" in the log marks each refill, "X" the end
// of input.
template <class Stage>
Outcome pumpThrough(Stage* stage, const Bytes& input, const std::vector<uint32_t>& blocks,
                    const std::vector<uint32_t>& spaces) {
  Outcome out;
  RecordingSink sink(&out.log);
  sink.setSpaces(spaces);
  attach(stage, &sink);
  stage->setBody(&Stage::run);
  stage->output().cover(gOutput, kBlockSize);
  Bytes block;
  size_t given = 0;
  size_t refills = 0;
  for (int guard = 0; guard < 10000000; ++guard) {
    int32_t code = resume(stage);
    if (code == kNeedInput) {
      if (given == input.size()) {
        out.log += "X";
        stage->inputEnded = 1;
        stage->input().cover(block.data(), 0);
        continue;
      }
      size_t n = blocks[refills++ % blocks.size()];
      if (n > input.size() - given) n = input.size() - given;
      block.assign(input.begin() + static_cast<ptrdiff_t>(given),
                   input.begin() + static_cast<ptrdiff_t>(given + n));
      given += n;
      out.log += "R";
      stage->input().cover(block.data(), static_cast<uint32_t>(n));
      continue;
    }
    EXPECT_NE(code, kOutputFull) << "the chain's output is never written";
    if (code == kOutputFull) {
      stage->output().cover(gOutput, kBlockSize);
      continue;
    }
    out.left = stage->input().available() + (input.size() - given);
    return out;
  }
  ADD_FAILURE() << "never finished";
  return out;
}

Outcome reference(const Bytes& input, const std::vector<uint32_t>& blocks,
                  const std::vector<uint32_t>& spaces) {
  initCoroutine(&gReference);
  initCoroutine(&gReference.childA);
  initCoroutine(&gReference.childA.childA);
  initCoroutine(&gReference.childA.childB);
  initCoroutine(&gReference.childB);
  return pumpThrough(&gReference, input, blocks, spaces);
}

Outcome fused(const Bytes& input, const std::vector<uint32_t>& blocks,
              const std::vector<uint32_t>& spaces) {
  initCoroutine(&gFused);
  return pumpThrough(&gFused, input, blocks, spaces);
}

std::string sinkCallsOf(std::string log) {
  std::string out;
  for (char c : log)
    if (c != 'R' && c != 'X') out += c;
  return out;
}

// The sink gets the same calls in the same order, and the same bytes are
// left after the section. (When, between the reads, differs: the chain
// handed the splitter its payload 64 KiB at a time, the fused stage hands
// each byte on as soon as the bytes after it that decide it are read.)
void expectSame(const Bytes& input, const std::vector<uint32_t>& blocks,
                const std::vector<uint32_t>& spaces, const std::string& what) {
  Outcome want = reference(input, blocks, spaces);
  Outcome got = fused(input, blocks, spaces);
  ASSERT_EQ(sinkCallsOf(got.log), sinkCallsOf(want.log)) << what;
  ASSERT_EQ(got.left, want.left) << what;
}

// Byte sequences the two decoders must agree on: both patterns, their
// escapes, bare and broken prefixes, and the two interleaved.
const Bytes kPieces[] = {
    {0x99, 0x19, 0xD3, 0xFF},
    {0x99, 0x19, 0xD3, 0xFE},
    {0x9A, 0x19, 0xD3, 0xFF},
    {0x9A, 0x19, 0xD3, 0xFE},
    {0x99, 0x19, 0xD3, 0xFE, 0xFF},
    {0x9A, 0x19, 0xD3, 0xFE, 0xFE},
    {0x99, 0x19, 0xD3},
    {0x9A, 0x19, 0xD3},
    {0x99, 0x19},
    {0x9A, 0x19},
    {0x99},
    {0x9A},
    {0x99, 0x19, 0x9A, 0x19, 0xD3, 0xFE, 0xFF},
    {0x99, 0x19, 0xD3, 0x9A, 0x19, 0xD3, 0xFE, 0xFF},
    {0x99, 0x9A, 0x19, 0xD3, 0xFF},
    {0x9A, 0x99, 0x19, 0xD3, 0xFF},
    {0x99, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFF},
    {0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFF},
    {0x9A, 0x19, 0x99, 0x19, 0xD3, 0xFF},
    {0x19, 0xD3, 0xFF, 0xFE},
};

// Each piece planted at every offset of a short section, with and without
// a terminator and bytes after it, cut into two blocks at every point and
// into one-byte blocks, written into spaces of several sizes.
TEST(StoredSplitter, PiecesAtEveryOffsetAndEveryCutAsTheTwoDecodersGive) {
  const Bytes tails[] = {{},
                         {0x9A, 0x19, 0xD3, 0xFF, 0x00, 0x46, 0x61, 0x00},
                         {0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFF, 0x01}};
  const std::vector<uint32_t> spaceChoices[] = {{kBlockSize}, {1}, {3, 1, 2}};
  for (const Bytes& piece : kPieces) {
    for (const Bytes& tail : tails) {
      for (size_t offset = 0; offset <= 5; ++offset) {
        Bytes input = {0x41, 0x99, 0x19, 0xD3, 0xFF};
        input.insert(input.end(), offset, 0x42);
        input.insert(input.end(), piece.begin(), piece.end());
        input.push_back(0x43);
        input.insert(input.end(), piece.begin(), piece.end());
        input.insert(input.end(), tail.begin(), tail.end());
        for (const std::vector<uint32_t>& spaces : spaceChoices) {
          std::string what = "piece of " + std::to_string(piece.size()) + " at " +
                             std::to_string(offset) + ", tail " + std::to_string(tail.size());
          expectSame(input, {kBlockSize}, spaces, what);
          expectSame(input, {1}, spaces, what + ", blocks of 1");
          for (uint32_t cut = 1; cut < input.size(); ++cut)
            expectSame(input, {cut, kBlockSize}, spaces, what + ", cut at " + std::to_string(cut));
        }
      }
    }
  }
}

TEST(StoredSplitter, EmptyAndBareSections) {
  const Bytes cases[] = {
      {},
      {0x9A, 0x19, 0xD3, 0xFF},
      {0x9A, 0x19, 0xD3, 0xFF, 0x41},
      {0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFF},
      {0x99, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFF},
      {0x9A, 0x19},
      {0x99, 0x19, 0xD3},
      {0x41, 0x99, 0x19, 0xD3, 0xFF, 0x9A},
  };
  for (const Bytes& input : cases)
    for (uint32_t block : {1u, 2u, kBlockSize}) expectSame(input, {block}, {kBlockSize}, "case");
}

// The sink's calls name what it is handed: a stream cut by the end of the
// data section is marked so, and nothing after the terminator is taken.
// Each stream is finished before the next read when its terminator has
// come, and a byte that may begin a pattern waits for the bytes that say.
TEST(StoredSplitter, WorkedSection) {
  const Bytes input = {0x68, 0x69, 0x99, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFE, 0xFF,
                       0x9A, 0x19, 0xD3, 0xFE, 0xFE, 0x9A, 0x19, 0xD3, 0xFF, 0x00, 0x46};
  Outcome got = fused(input, {kBlockSize}, {kBlockSize});
  EXPECT_EQ(got.log, "RBS65536A(6869)EBS65536A(9919D3FF9A19D3FE)CEF");
  EXPECT_EQ(got.left, 2u);
  EXPECT_EQ(fused({0x41, 0x9A, 0x19, 0xD3, 0x99, 0x19, 0xD3, 0xFF}, {2, 2, 4}, {kBlockSize}).log,
            "RBS65536RRA(419A19D3)EXF");
}

// Every 9A 19 D3 FF but the last escaped (an FE put before its FF), so
// that the section runs to the end.
Bytes withoutSectionEnd(const Bytes& b) {
  Bytes out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i >= 3 && b[i] == 0xFF && b[i - 3] == 0x9A && b[i - 2] == 0x19 && b[i - 1] == 0xD3)
      out.push_back(0xFE);
    out.push_back(b[i]);
  }
  return out;
}

// Random sections rich in patterns, valid or not, random cuts and spaces;
// most run to their end, the others stop at the first terminator that
// comes.
TEST(StoredSplitter, RandomSectionsAsTheTwoDecodersGive) {
  std::mt19937 rng(90210);
  static const uint32_t kChoices[] = {1, 2, 3, 4, 5, 7, 64, 1000, 4097, kBlockSize};
  for (int round = 0; round < 400; ++round) {
    Bytes input = testing::patternRichBytes(rng, round % 9 == 0 ? rng() % 300000 : rng() % 3000);
    if (round % 4 != 0) input = withoutSectionEnd(input);
    if (round % 3 == 0) input.insert(input.end(), {0x9A, 0x19, 0xD3, 0xFF, 0x12});
    std::vector<uint32_t> blocks;
    std::vector<uint32_t> spaces;
    for (int k = 0; k < 3; ++k) {
      blocks.push_back(kChoices[rng() % 10]);
      spaces.push_back(kChoices[rng() % 10]);
    }
    expectSame(input, blocks, spaces, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace vorn
