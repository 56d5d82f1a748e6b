/*
 * Checks `threadCountsFor` against tables of expected values: first the pool sizes for a range of
 * settings on one machine size, then the workers' memory for several machine sizes. The memory is
 * expected to be the same whatever the thread count.
 */
#include "platform/thread_counts.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorn {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(ThreadCounts, EachPoolFromTheOneSetting) {
  // Rows sit on both sides of each limit: 1 and 2 for the archive writer, 4 and 5 for readers, 8
  // and 9 for writers.
  struct Case {
    int32_t threads;
    int32_t workers;
    int32_t readers;
    int32_t writers;
    bool archiveWriter;
  } cases[] = {
      {1, 1, 0, 0, false}, {2, 2, 2, 2, true},   {3, 3, 3, 3, true},
      {4, 4, 4, 4, true},  {5, 5, 4, 5, true},   {8, 8, 4, 8, true},
      {9, 9, 4, 8, true},  {15, 15, 4, 8, true}, {64, 64, 4, 8, true},
  };
  for (const Case& c : cases) {
    ThreadCounts counts = threadCountsFor(c.threads, 24 * kGiB);
    EXPECT_EQ(counts.workers, c.workers) << c.threads;
    EXPECT_EQ(counts.readers, c.readers) << c.threads;
    EXPECT_EQ(counts.writers, c.writers) << c.threads;
    EXPECT_EQ(counts.archiveWriter, c.archiveWriter) << c.threads;
    EXPECT_LE(counts.readers, kMaxPoolThreads);
    EXPECT_LE(counts.writers, kMaxPoolThreads);
  }
}

TEST(ThreadCounts, WorkersMemoryIsAnEighthOfTheMachine) {
  // Pointer width matters only where an eighth exceeds 512 MiB: 24 GiB gives 3 GiB, which a 32-bit
  // build caps.
  const bool wide = sizeof(void*) == 8;
  struct Case {
    uint64_t machine;
    uint64_t bound;
  } cases[] = {
      {2 * kGiB, kGiB / 4},
      {kGiB / 2, kGiB / 16},
      {0, kUnknownMachineWorkersMemory},
      {24 * kGiB, wide ? 3 * kGiB : kMostWorkersMemory32},
      {256 * kGiB, wide ? 32 * kGiB : kMostWorkersMemory32},
  };
  // A count of 1 takes its own return path, so it is tried too.
  for (const Case& c : cases)
    for (int32_t threads : {1, 2, 15})
      EXPECT_EQ(threadCountsFor(threads, c.machine).workersMemory, c.bound)
          << c.machine << " bytes, " << threads << " threads";
}

}  // namespace
}  // namespace vorn
