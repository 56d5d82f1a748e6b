// The thread seam on both builds: threads run and are joined, the mutex
// keeps counts whole, conditions hand work from one thread to another in
// order, and errno stays each thread's own.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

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

// An event that happens exactly between the waiter's test of its condition
// and its wait: the wait must not sleep through it. The seam makes that
// interleaving certain rather than hoping a stress run meets it.
struct Window {
  EventCount events;
  std::atomic<bool> ready;
  std::atomic<bool> returned;
  int seamCalls;
};

void eventInTheWindow(void* argument) {
  Window* w = static_cast<Window*>(argument);
  if (w->seamCalls++ > 0) return;
  // What a writer does when it finishes: its state, then the count.
  w->ready.store(true);
  w->events.notify();
}

void awaitReady(void* argument) {
  Window* w = static_cast<Window*>(argument);
  awaitEvent(&w->events, 0, [w] { return w->ready.load(); });
  w->returned.store(true);
}

TEST(EventCount, AnEventBetweenTheTestAndTheWaitIsNotMissed) {
  static Window w;
  w.events.init();
  w.ready.store(false);
  w.returned.store(false);
  w.seamCalls = 0;
  w.events.setSeam(&eventInTheWindow, &w);
  static Thread waiter;
  ASSERT_EQ(startThread(&waiter, &awaitReady, &w), Outcome::kDone);
  // A lost wake-up sleeps for ever: give it ten seconds, then wake it by
  // hand so that the thread can be joined, and fail.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!w.returned.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool woke = w.returned.load();
  if (!woke) w.events.notify();
  joinThread(&waiter);
  EXPECT_TRUE(woke) << "the waiter slept through the event";
  EXPECT_EQ(w.seamCalls, 1) << "the condition was tested once more, after the event";
  w.events.destroy();
}

// Two threads hand a turn back and forth, each sleeping on the other's
// count (no spinning, so every wait goes to sleep): a lost event would
// stop them.
struct PingPong {
  static constexpr uint32_t kRounds = 20000;
  EventCount toB;
  EventCount toA;
  std::atomic<uint32_t> turn;  // even: A's, odd: B's
};

void playB(void* argument) {
  PingPong* p = static_cast<PingPong*>(argument);
  for (uint32_t round = 0; round < PingPong::kRounds; ++round) {
    awaitEvent(&p->toB, 0, [&] { return p->turn.load() == 2 * round + 1; });
    p->turn.store(2 * round + 2);
    p->toA.notify();
  }
}

TEST(EventCount, TwoThreadsTakingTurnsThroughSleepsLoseNoEvent) {
  static PingPong p;
  p.toA.init();
  p.toB.init();
  p.turn.store(0);
  static Thread b;
  ASSERT_EQ(startThread(&b, &playB, &p), Outcome::kDone);
  for (uint32_t round = 0; round < PingPong::kRounds; ++round) {
    awaitEvent(&p.toA, round % 2 ? 0 : 50, [&] { return p.turn.load() == 2 * round; });
    p.turn.store(2 * round + 1);
    p.toB.notify();
  }
  awaitEvent(&p.toA, 0, [&] { return p.turn.load() == 2 * PingPong::kRounds; });
  joinThread(&b);
  EXPECT_EQ(p.turn.load(), 2 * PingPong::kRounds);
  p.toB.destroy();
  p.toA.destroy();
}

}  // namespace
}  // namespace vorn
