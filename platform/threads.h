// Threads beside the main one, for plain work (file reads and writes): a
// thread started and joined, a mutex and a condition variable. A
// coroutine runs on one thread only (the main one, or extraction's
// decoding thread); what a thread does goes through these and the calls
// of files.h, never the console.
//
// What callers may rely on:
//  - Each object is set up once (`startThread`, `initMutex`,
//    `initCondition`) and stays where it is: it may not be copied or moved
//    while in use. The storage is the caller's (static storage, or a member
//    of a larger object); nothing here allocates apart from the system's
//    own thread.
//  - `startThread` runs `body(argument)` on a new thread; kFailed (errno
//    says why, nothing started) when the system refuses. Every started
//    thread is joined exactly once, after which its storage may be reused.
//    POSIX: a started thread never takes SIGINT or SIGTERM (they stay
//    blocked there), so that the thread that catches interrupts
//    (interrupts.h) takes them.
//  - A condition's wait may wake without a signal: callers wait in a loop
//    on the state the mutex guards.
//  - errno is each thread's own on both builds: a thread reads the reason
//    of its own failed call and hands the number on, never the text.
#ifndef VORN_PLATFORM_THREADS_H
#define VORN_PLATFORM_THREADS_H

#include <atomic>
#include <cstdint>

#include "platform/results.h"

namespace vorn {

using ThreadBody = void (*)(void* argument);

// Room for each system's own objects (posix: pthread_t, pthread_mutex_t,
// pthread_cond_t; Windows: a thread handle, SRWLOCK, CONDITION_VARIABLE);
// the sources check that they fit.
struct Thread {
  alignas(8) unsigned char storage[32];
};
struct Mutex {
  alignas(8) unsigned char storage[64];
};
struct Condition {
  alignas(8) unsigned char storage[64];
};

Outcome startThread(Thread* thread, ThreadBody body, void* argument);
void joinThread(Thread* thread);

void initMutex(Mutex* mutex);
void destroyMutex(Mutex* mutex);
void lockMutex(Mutex* mutex);
void unlockMutex(Mutex* mutex);

void initCondition(Condition* condition);
void destroyCondition(Condition* condition);
// Releases `mutex` (held by the caller), waits, and holds it again.
void waitCondition(Condition* condition, Mutex* mutex);
void signalCondition(Condition* condition);     // wakes one waiter
void broadcastCondition(Condition* condition);  // wakes every waiter

// The calling thread's id: never 0, and while two threads run, never the
// same for both (posix: pthread_self; Windows: GetCurrentThreadId).
uintptr_t currentThreadId();

// Tells the processor that the caller waits in a loop on a flag another
// thread sets (x86: the pause instruction): the loop takes less of the
// core it shares and leaves it at once when the flag changes.
void spinPause();

// The one way a thread here waits for another: a count of events (a
// placing done, a file read) that the other side bumps, and a wait that
// sleeps only while the count is what the waiter read *before* it tested
// its condition. Reading the count after the test would lose a wake-up:
// an event between the test and the read would be counted already, and the
// waiter would sleep until the next one, which may never come.
//
// What callers may rely on:
//  - `awaitEvent(&events, spins, ready)` returns once `ready()` is true;
//    it reads the count, tests `ready`, and only then spins (`spins`
//    pauses, each looking at the count) and sleeps until the count moves.
//  - `notify` after the state `ready` looks at has been written: the
//    waiter sees that state once it sees the new count (release, acquire).
//    A notify with nobody asleep costs one atomic add and one load.
//  - Any number of waiters and notifiers.
class EventCount {
 public:
  void init();
  void destroy();
  uint32_t read() const { return count_.load(std::memory_order_acquire); }
  // Until the count differs from `seen`: `spins` looks, then sleep.
  void wait(uint32_t seen, uint32_t spins);
  void notify();
  // Tests only: called between a failed test of the condition and the
  // wait, where an event must not be missed.
  void setSeam(void (*seam)(void* argument), void* argument) {
    seam_ = seam;
    seamArgument_ = argument;
  }
  void atSeam() const {
    if (seam_) seam_(seamArgument_);
  }

 private:
  std::atomic<uint32_t> count_;
  std::atomic<uint32_t> sleepers_;
  Mutex mutex_;
  Condition wake_;
  void (*seam_)(void* argument) = nullptr;
  void* seamArgument_ = nullptr;
};

template <class Ready>
void awaitEvent(EventCount* events, uint32_t spins, Ready ready) {
  for (;;) {
    uint32_t seen = events->read();
    if (ready()) return;
    events->atSeam();
    events->wait(seen, spins);
  }
}

// Holds a mutex for the rest of a block.
class MutexHold {
 public:
  explicit MutexHold(Mutex* mutex) : mutex_(mutex) { lockMutex(mutex_); }
  ~MutexHold() { unlockMutex(mutex_); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  Mutex* mutex_;
};

}  // namespace vorn

#endif
