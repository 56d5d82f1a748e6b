// The event count: the part of the thread seam that is the same on both
// builds, on top of each half's mutex and condition variable.
#include "platform/threads.h"

namespace vorn {

void EventCount::init() {
  count_.store(0);
  sleepers_.store(0);
  initMutex(&mutex_);
  initCondition(&wake_);
}

void EventCount::destroy() {
  destroyCondition(&wake_);
  destroyMutex(&mutex_);
}

void EventCount::wait(uint32_t seen, uint32_t spins) {
  for (uint32_t k = 0; k < spins; ++k) {
    if (read() != seen) return;
    spinPause();
  }
  MutexHold hold(&mutex_);
  // Counted as asleep before the last look: a notify that comes after the
  // look sees the sleeper (both sequentially consistent) and takes the
  // mutex, which it can only have once the wait below has released it.
  sleepers_.fetch_add(1);
  while (count_.load() == seen) waitCondition(&wake_, &mutex_);
  sleepers_.fetch_sub(1);
}

void EventCount::notify() {
  count_.fetch_add(1);
  if (sleepers_.load() == 0) return;
  MutexHold hold(&mutex_);
  broadcastCondition(&wake_);
}

}  // namespace vorn
