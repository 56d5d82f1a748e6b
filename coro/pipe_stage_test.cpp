#include "coro/pipe_stage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "coro/copy_stage.h"
#include "coro/stage_driver_test_util.h"
#include "coro/window_ops.h"

namespace vorn {
namespace {

using namespace vorn::testing;

Bytes sequence(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// Copies the first `limit` bytes, then finishes without taking more: a
// child A that stops in the middle of its input, as the decoder does.
struct PrefixStage : Coroutine {
  static uint32_t limit;
  void run() {
    for (uint32_t k = 0; k < limit; ++k) {
      int c = takeByte(&input());
      if (c == kEndOfInput) return;
      putByte(&output(), static_cast<uint8_t>(c));
    }
  }
};
uint32_t PrefixStage::limit = 0;

// Yields a code of its own (3) after every byte it copies.
struct NoisyCopy : Coroutine {
  void run() {
    for (int c; (c = takeByte(&input())) != kEndOfInput;) {
      putByte(&output(), static_cast<uint8_t>(c));
      yield(this, 3);
    }
  }
};

using CopyPipe = PipeStage<CopyStage, CopyStage>;
using PrefixPipe = PipeStage<PrefixStage, CopyStage>;
using NestedPrefixPipe = PipeStage<PrefixPipe, CopyStage>;
using NestedCopyPipe = PipeStage<CopyPipe, CopyStage>;
using NoisyAPipe = PipeStage<NoisyCopy, CopyStage>;
using NoisyBPipe = PipeStage<CopyStage, NoisyCopy>;

CopyStage gCopy;
CopyPipe gCopyPipe;
PrefixPipe gPrefixPipe;
NestedPrefixPipe gNestedPrefixPipe;
NestedCopyPipe gNestedCopyPipe;
NoisyAPipe gNoisyAPipe;
NoisyBPipe gNoisyBPipe;

TEST(CopyStage, FullBlockYieldsOutputFullRightAfterTheLastByte) {
  static uint8_t in[kBlockSize], out[kBlockSize];
  Bytes data = sequence(kBlockSize);
  std::copy(data.begin(), data.end(), in);
  initCoroutine(&gCopy);
  gCopy.setBody(&CopyStage::run);
  gCopy.output().cover(out, kBlockSize);
  EXPECT_EQ(resume(&gCopy), kNeedInput);
  gCopy.input().cover(in, kBlockSize);
  EXPECT_EQ(resume(&gCopy), kOutputFull);
  EXPECT_EQ(gCopy.input().cur, in + kBlockSize);
  EXPECT_EQ(gCopy.output().cur, out + kBlockSize);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out));
  gCopy.output().cover(out, kBlockSize);
  EXPECT_EQ(resume(&gCopy), kNeedInput);
  signalEndOfInput(&gCopy);
  EXPECT_EQ(resume(&gCopy), kDone);
  EXPECT_EQ(gCopy.output().filled(), 0u);
}

TEST(CopyStage, NonzeroFlagsEndTheInput) {
  Bytes data = sequence(300);
  DriveOptions options;
  options.inSizes = {7};
  options.outSizes = {5};
  options.endByFlags = true;
  DriveResult r = drive(&gCopy, data, options);
  EXPECT_EQ(r.output(), data);
  EXPECT_EQ(gCopy.inputEnded, 0);
}

TEST(PipeStage, EndOfInputAtOnceFinishesWithEmptyOutput) {
  DriveResult r = drive(&gCopyPipe, Bytes());
  EXPECT_EQ(r.needInputCount, 1);
  EXPECT_EQ(r.outputFullCount, 0);
  EXPECT_TRUE(r.output().empty());
  EXPECT_EQ(gCopyPipe.output().filled(), 0u);
}

TEST(PipeStage, OutputFullOnTheLastByteThenEmptyFinish) {
  for (uint32_t size : {1u, 3u, 1000u, kBlockSize}) {
    Bytes data = sequence(size, size);
    DriveOptions options;
    options.inSizes = {size};
    options.outSizes = {size};
    DriveResult r = drive(&gCopyPipe, data, options);
    EXPECT_EQ(r.output(), data) << size;
    EXPECT_EQ(r.outputFullCount, 1) << size;
    EXPECT_EQ(gCopyPipe.output().filled(), 0u) << size;  // the kDone window
  }
}

TEST(PipeStage, FinishedChildAGivesBackExactlyTheUnconsumedInput) {
  struct Case {
    uint32_t limit;
    uint32_t total;
    std::vector<uint32_t> inSizes;
  };
  const Case cases[] = {
      {4, 10, {10}},            // mid-block
      {0, 5, {5}},              // A takes nothing
      {10, 10, {10}},           // A stops on the block's last byte
      {9, 30, {3, 7}},          // inside the second block
      {200, 1000, {64, 1, 7}},  // many small blocks
      {50, 50, {64}},           // A stops before the end of input is seen
  };
  for (const Case& c : cases) {
    PrefixStage::limit = c.limit;
    Bytes data = sequence(c.total, c.limit);
    DriveOptions options;
    options.inSizes = c.inSizes;
    options.outSizes = {3};
    for (int nested = 0; nested < 2; ++nested) {
      DriveResult r =
          nested ? drive(&gNestedPrefixPipe, data, options) : drive(&gPrefixPipe, data, options);
      BufferWindow& in = nested ? gNestedPrefixPipe.input() : gPrefixPipe.input();
      SCOPED_TRACE(::testing::Message() << "limit " << c.limit << " nested " << nested);
      EXPECT_EQ(r.output(), Bytes(data.begin(), data.begin() + c.limit));
      EXPECT_EQ(r.consumed, c.limit);
      // The window's rest is exactly the data after the last byte A took.
      if (in.available() > 0) {
        EXPECT_EQ(*in.cur, data[c.limit]);
      }
    }
  }
}

TEST(PipeStage, ChildAFinishingAfterTheEndLeavesTheInputEmpty) {
  Bytes data = sequence(777);
  DriveOptions options;
  options.inSizes = {100};
  EXPECT_EQ(drive(&gCopyPipe, data, options).output(), data);
  EXPECT_TRUE(gCopyPipe.input().exhausted());
  EXPECT_EQ(drive(&gNestedCopyPipe, data, options).output(), data);
  EXPECT_TRUE(gNestedCopyPipe.input().exhausted());
}

TEST(PipeStage, OddWindowSizesAndRestartsCarryEveryByte) {
  const std::vector<std::vector<uint32_t>> sizes = {{1},     {3},    {7},         {1, 3, 7, 13},
                                                    {64, 1}, {4093}, {kBlockSize}};
  for (size_t total : {size_t{0}, size_t{1}, size_t{1000}, size_t{3 * kBlockSize + 5}}) {
    Bytes data = sequence(total, static_cast<uint32_t>(total));
    for (const auto& inSizes : sizes) {
      for (const auto& outSizes : sizes) {
        if (total > 1000 && (inSizes[0] < 64 || outSizes[0] < 64)) continue;  // keep it quick
        DriveOptions options;
        options.inSizes = inSizes;
        options.outSizes = outSizes;
        // The same static pipes every time: each start makes the children fresh.
        EXPECT_EQ(drive(&gCopyPipe, data, options).output(), data);
        EXPECT_EQ(drive(&gNestedCopyPipe, data, options).output(), data);
      }
    }
  }
}

TEST(PipeStage, OwnCodeOfChildAIsDropped) {
  Bytes data = sequence(50);
  DriveOptions options;
  options.inSizes = {7};
  options.outSizes = {4};
  DriveResult r = drive(&gNoisyAPipe, data, options);
  EXPECT_EQ(r.output(), data);
  EXPECT_TRUE(r.otherCodes.empty());
}

TEST(PipeStage, OwnCodeOfChildBGoesBackToAOrEndsThePipe) {
  // B takes one byte of a block, then signals. While A runs, that sends the
  // pipe back to A and the rest of the block is dropped when A refills the
  // buffer; once A has finished, it ends the pipe.
  Bytes data = sequence(kBlockSize + 10);
  DriveOptions options;
  options.inSizes = {kBlockSize, 10};
  DriveResult r = drive(&gNoisyBPipe, data, options);
  EXPECT_EQ(r.output(), (Bytes{data[0], data[kBlockSize]}));
  EXPECT_TRUE(r.otherCodes.empty());
}

}  // namespace
}  // namespace vorn
