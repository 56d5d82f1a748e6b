#include "platform/thread_counts.h"

namespace vorn {

// Readers mostly wait on the disk, not on a processor: twice the setting.
// Measured on 50,000 small files, 4 and 8 readers against tar cf: warm
// cache 0.31 and 0.35 of its time, cold cache 0.47 and 0.32.
ThreadCounts threadCountsFor(int32_t threads) {
  if (threads <= 1) return kOneThread;
  int32_t pool = threads < kMaxPoolThreads ? threads : kMaxPoolThreads;
  int32_t readers = 2 * threads < kMaxPoolThreads ? 2 * threads : kMaxPoolThreads;
  return ThreadCounts{threads, readers, pool};
}

}  // namespace vorn
