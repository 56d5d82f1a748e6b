#include "coro/coroutine.h"

#include <gtest/gtest.h>

#include "coro/window_ops.h"

namespace vorn {
namespace {

struct Counter : Coroutine {
  int steps = 0;
  void run() {
    volatile int local = 41;
    ++steps;
    yield(this, 1);
    local = local + 1;
    ++steps;
    yield(this, 2);
    steps += local;
  }
};

Counter gCounter;

TEST(Coroutine, SmokeLocalsAcrossYields) {
  initCoroutine(&gCounter);
  gCounter.setBody(&Counter::run);
  EXPECT_EQ(resume(&gCounter), 1);
  EXPECT_EQ(resume(&gCounter), 2);
  EXPECT_EQ(resume(&gCounter), kDone);
  EXPECT_EQ(gCounter.steps, 44);
}

}  // namespace
}  // namespace vorn
