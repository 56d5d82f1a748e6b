#include "platform/thread_counts.h"

namespace vorn {

ThreadCounts threadCountsFor(int32_t threads) {
  if (threads <= 1) return kOneThread;
  int32_t pool = threads < kMaxPoolThreads ? threads : kMaxPoolThreads;
  return ThreadCounts{threads, pool, pool};
}

}  // namespace vorn
