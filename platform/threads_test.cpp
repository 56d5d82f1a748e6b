// The thread seam on both builds: threads run and are joined, the mutex
// keeps counts whole, conditions hand work from one thread to another in
// order, and errno stays each thread's own.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace vorn {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

struct Counter {
  Mutex mutex;
  int64_t value;
};

void countUp(void* argument) {
  Counter* counter = static_cast<Counter*>(argument);
  for (int k = 0; k < kRounds; ++k) {
    MutexHold hold(&counter->mutex);
    // Read, then write: without the lock the threads would lose updates.
    int64_t seen = counter->value;
    counter->value = seen + 1;
  }
}

TEST(Threads, EveryThreadRunsAndTheMutexKeepsTheCountWhole) {
  static Counter counter;
  initMutex(&counter.mutex);
  counter.value = 0;
  static Thread threads[kThreads];
  for (Thread& thread : threads)
    ASSERT_EQ(startThread(&thread, &countUp, &counter), Outcome::kDone);
  for (Thread& thread : threads) joinThread(&thread);
  EXPECT_EQ(counter.value, int64_t{kThreads} * kRounds);
  destroyMutex(&counter.mutex);
}

// A bounded queue of numbers: one producer, several consumers, each number
// taken exactly once; the producer waits while the queue is full.
struct Queue {
  static constexpr int kCapacity = 4;
  static constexpr int kItems = 5000;
  Mutex mutex;
  Condition notEmpty;
  Condition notFull;
  int items[kCapacity];
  int head;
  int count;
  bool closed;
  int taken[kItems];  // how often each number was taken
  int highest;        // the most items the queue ever held
};

void consume(void* argument) {
  Queue* q = static_cast<Queue*>(argument);
  for (;;) {
    MutexHold hold(&q->mutex);
    while (q->count == 0 && !q->closed) waitCondition(&q->notEmpty, &q->mutex);
    if (q->count == 0) return;
    int item = q->items[q->head];
    q->head = (q->head + 1) % Queue::kCapacity;
    --q->count;
    ++q->taken[item];
    signalCondition(&q->notFull);
  }
}

TEST(Threads, ConditionsHandEveryItemOnceThroughABoundedQueue) {
  static Queue q;
  initMutex(&q.mutex);
  initCondition(&q.notEmpty);
  initCondition(&q.notFull);
  q.head = q.count = q.highest = 0;
  q.closed = false;
  for (int& t : q.taken) t = 0;
  static Thread consumers[3];
  for (Thread& thread : consumers) ASSERT_EQ(startThread(&thread, &consume, &q), Outcome::kDone);
  for (int item = 0; item < Queue::kItems; ++item) {
    MutexHold hold(&q.mutex);
    while (q.count == Queue::kCapacity) waitCondition(&q.notFull, &q.mutex);
    q.items[(q.head + q.count) % Queue::kCapacity] = item;
    ++q.count;
    if (q.count > q.highest) q.highest = q.count;
    signalCondition(&q.notEmpty);
  }
  {
    MutexHold hold(&q.mutex);
    q.closed = true;
    broadcastCondition(&q.notEmpty);
  }
  for (Thread& thread : consumers) joinThread(&thread);
  for (int item = 0; item < Queue::kItems; ++item) ASSERT_EQ(q.taken[item], 1) << item;
  EXPECT_LE(q.highest, Queue::kCapacity);
  destroyCondition(&q.notFull);
  destroyCondition(&q.notEmpty);
  destroyMutex(&q.mutex);
}

struct ErrnoProbe {
  int seenAtStart;
  int seenAfterSetting;
};

void setOwnErrno(void* argument) {
  ErrnoProbe* probe = static_cast<ErrnoProbe*>(argument);
  probe->seenAtStart = errno;
  errno = EACCES;
  probe->seenAfterSetting = errno;
}

TEST(Threads, ErrnoIsEachThreadsOwnAndAJoinedThreadsStorageIsReused) {
  static Thread thread;
  for (int round = 0; round < 3; ++round) {
    errno = ENOENT;
    ErrnoProbe probe = {-1, -1};
    ASSERT_EQ(startThread(&thread, &setOwnErrno, &probe), Outcome::kDone);
    joinThread(&thread);
    EXPECT_EQ(errno, ENOENT) << "the main thread's errno is untouched";
    EXPECT_NE(probe.seenAtStart, ENOENT) << "a new thread does not see the main one's";
    EXPECT_EQ(probe.seenAfterSetting, EACCES);
  }
}

}  // namespace
}  // namespace vorn
