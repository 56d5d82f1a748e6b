/*
 * Checks the processor count against affinity masks that the test sets on its own thread, starting
 * from the mask it was given.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "platform/processors.h"

namespace vorn {
namespace {

// The count follows the affinity mask as it is narrowed and widened again.
TEST(AvailableProcessorCount, FollowsTheAffinityMask) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(availableProcessorCount(), static_cast<int32_t>(allowed.size()));

  // With processors 0, 2, 5 and 7 allowed, the passes use {0}, {0, 2} and {0, 2, 5}.
  for (size_t keep = 1; keep <= allowed.size() && keep <= 3; ++keep) {
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (size_t i = 0; i < keep; ++i) CPU_SET(allowed[i], &narrowed);
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    EXPECT_EQ(availableProcessorCount(), static_cast<int32_t>(keep));
  }
  // Put back so that later tests in this process do not run confined.
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(availableProcessorCount(), static_cast<int32_t>(allowed.size()));
}

}  // namespace
}  // namespace vorn
