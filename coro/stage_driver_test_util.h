// Test-only owner loop: pumps a stage the way a driver does, but with input
// blocks and output windows of chosen (often tiny) sizes, and checks the
// owner-side rules on every code the stage yields.
#ifndef VORN_CORO_STAGE_DRIVER_TEST_UTIL_H
#define VORN_CORO_STAGE_DRIVER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "coro/coroutine.h"
#include "coro/window_ops.h"

namespace vorn {
namespace testing {

using Bytes = std::vector<uint8_t>;

struct DriveOptions {
  std::vector<uint32_t> inSizes{kBlockSize};   // cycled, one per refill
  std::vector<uint32_t> outSizes{kBlockSize};  // cycled, one per fresh output window
  bool endByFlags = false;        // signal the end with `flags` only, `inputEnded` left 0
  bool restartAfterDone = false;  // resume again after kDone until all input is taken
};

struct DriveResult {
  std::vector<Bytes> streams;  // output of each run of the body (one unless restarted)
  size_t consumed = 0;         // input bytes the stage took (given minus left in the window)
  int needInputCount = 0;
  int outputFullCount = 0;
  std::vector<int32_t> otherCodes;
  Bytes lastInputBlock;  // what the stage's input window still points into

  Bytes output() const { return streams.empty() ? Bytes() : streams.back(); }
};

// Each refill and each output window gets a new buffer of exactly its size.
class StageDriver {
 public:
  DriveResult run(Coroutine* stage, const Bytes& input, const DriveOptions& options) {
    DriveResult result;
    result.streams.emplace_back();
    size_t given = 0;
    size_t refills = 0;
    size_t outWindows = 0;
    bool ended = false;
    giveOutput(stage, options, outWindows++);
    for (int guard = 0; guard < 50000000; ++guard) {
      int32_t code = resume(stage);
      BufferWindow& in = stage->input();
      BufferWindow& out = stage->output();
      if (code == kNeedInput) {
        ++result.needInputCount;
        EXPECT_TRUE(in.exhausted()) << "kNeedInput with bytes left in the window";
        if (ended) {
          ADD_FAILURE() << "stage asked for input after the end of input";
          break;
        }
        if (given < input.size()) {
          uint32_t size = options.inSizes[refills++ % options.inSizes.size()];
          if (size > input.size() - given) size = static_cast<uint32_t>(input.size() - given);
          inBlock_ = Bytes(input.begin() + given, input.begin() + given + size);
          in.cover(inBlock_.data(), size);
          given += size;
        } else {
          ended = true;
          if (options.endByFlags) {
            in.cover(endBlock_, 0);
            in.flags = 1;
          } else {
            signalEndOfInput(stage);
          }
        }
        continue;
      }
      if (code == kOutputFull) {
        ++result.outputFullCount;
        EXPECT_EQ(out.cur, out.end) << "kOutputFull with free space left";
        drain(stage, &result);
        giveOutput(stage, options, outWindows++);
        continue;
      }
      if (code == kDone) {
        drain(stage, &result);
        size_t left = in.available();
        bool more = left > 0 || given < input.size();
        if (options.restartAfterDone && more) {
          result.streams.emplace_back();
          giveOutput(stage, options, outWindows++);
          continue;
        }
        result.consumed = given - left;
        result.lastInputBlock = std::move(inBlock_);
        return result;
      }
      result.otherCodes.push_back(code);
    }
    ADD_FAILURE() << "stage never finished";
    return result;
  }

 private:
  void giveOutput(Coroutine* stage, const DriveOptions& options, size_t k) {
    uint32_t size = options.outSizes[k % options.outSizes.size()];
    outBlock_ = Bytes(size);
    stage->output().cover(outBlock_.data(), size);
  }

  static void drain(Coroutine* stage, DriveResult* result) {
    BufferWindow& out = stage->output();
    result->streams.back().insert(result->streams.back().end(), out.begin, out.cur);
    out.begin = out.cur;
  }

  Bytes inBlock_;  // only the latest blocks: stages never keep older ones
  Bytes outBlock_;
  uint8_t endBlock_[1] = {0};
};

// Makes the stage fresh with its body and drives it once.
template <class Stage>
DriveResult drive(Stage* stage, const Bytes& input, const DriveOptions& options = {}) {
  initCoroutine(stage);
  stage->setBody(&Stage::run);
  StageDriver driver;
  return driver.run(stage, input, options);
}

}  // namespace testing
}  // namespace vorn

#endif
