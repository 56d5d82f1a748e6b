#include "platform/thread_counts.h"

namespace vorn {

namespace {

int32_t atMost(int32_t value, int32_t most) {
  return value < most ? value : most;
}

}  // namespace

ThreadCounts threadCountsFor(int32_t threads, uint64_t physicalMemory) {
  uint64_t memory = physicalMemory > 0 ? physicalMemory / 8 : kUnknownMachineWorkersMemory;
  // A 32-bit process has 2 to 4 GiB of addresses, whatever the machine has.
  if (sizeof(void*) < 8 && memory > kMostWorkersMemory32) memory = kMostWorkersMemory32;
  if (threads <= 1) {
    ThreadCounts one = kOneThread;
    one.workersMemory = memory;
    return one;
  }
  return ThreadCounts{threads, atMost(threads, kMostReaders), atMost(threads, kMostWriters), true,
                      memory};
}

}  // namespace vorn
