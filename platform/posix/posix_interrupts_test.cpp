// Interrupts on POSIX, with real signals in child processes (death tests):
// the action runs once and the process then dies of the signal; a hold
// keeps the action off until it ends; an ignored signal stays ignored; the
// threads that startThread makes never take the signals.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/interrupts.h"
#include "platform/threads.h"

namespace vorn {
namespace {

void say(const char* text) {
  writeErrorNow(text, std::strlen(text));
}

void acted() {
  say("acted\n");
}

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Interrupts, TheActionRunsAndTheProcessDiesOfTheSignal) {
  for (int signal : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          catchInterrupts(&acted);
          raise(signal);
          say("went on\n");
          _exit(0);
        },
        ::testing::KilledBySignal(signal), "^acted\n$");
  }
}

TEST_F(Interrupts, AnInterruptInsideAHoldWaitsForItsEnd) {
  EXPECT_EXIT(
      {
        catchInterrupts(&acted);
        holdInterrupts();
        holdInterrupts();
        raise(SIGTERM);
        raise(SIGINT);  // one action, for the first
        say("inner ");
        releaseInterrupts();
        say("outer ");
        releaseInterrupts();
        say("went on\n");
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^inner outer acted\n$");
}

TEST_F(Interrupts, AnIgnoredSignalStaysIgnoredAndStoppingPutsBackTheDefault) {
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_IGN);
        catchInterrupts(&acted);
        raise(SIGINT);
        say("ignored ");
        stopCatchingInterrupts();
        raise(SIGINT);
        raise(SIGTERM);
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^ignored $");
}

void lookAtMask(void* mask) {
  pthread_sigmask(SIG_BLOCK, nullptr, static_cast<sigset_t*>(mask));
}

TEST_F(Interrupts, StartedThreadsNeverTakeThem) {
  sigset_t mask;
  sigemptyset(&mask);
  Thread thread;
  ASSERT_EQ(startThread(&thread, &lookAtMask, &mask), Outcome::kDone);
  joinThread(&thread);
  EXPECT_EQ(sigismember(&mask, SIGINT), 1);
  EXPECT_EQ(sigismember(&mask, SIGTERM), 1);
  // The starting thread's own mask is as it was.
  sigset_t own;
  pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_EQ(sigismember(&own, SIGINT), 0);
  EXPECT_EQ(sigismember(&own, SIGTERM), 0);
}

}  // namespace
}  // namespace vorn
