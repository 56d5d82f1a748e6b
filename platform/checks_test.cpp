// The checks in both kinds of build. Checking build: a failed check ends
// the process with its one line, and the ownership token passes its owner
// and stops every other use. Other builds: no condition is evaluated and
// no misuse stops anything.
#include "platform/checks.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/threads.h"

namespace vorn {
namespace {

#if defined(_WIN32)
#define EXPECT_ABORTS(statement, pattern) EXPECT_DEATH(statement, pattern)
#else
#define EXPECT_ABORTS(statement, pattern) \
  EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGABRT), pattern)
#endif

int gEvaluations;
bool counted(bool value) {
  ++gEvaluations;
  return value;
}

TEST(Checks, AConditionIsEvaluatedOnceInACheckingBuildAndNeverElsewhere) {
  gEvaluations = 0;
  VORN_CHECK(counted(true));
  EXPECT_EQ(gEvaluations, kChecking ? 1 : 0);
}

TEST(Checks, AFalseConditionDoesNothingOutsideACheckingBuild) {
  if (kChecking) GTEST_SKIP() << "a checking build aborts on it (ChecksDeathTest)";
  gEvaluations = 0;
  VORN_CHECK(counted(false));
  EXPECT_EQ(gEvaluations, 0);
}

void checkTwoAndTwoMakeFive(int two) {
  VORN_CHECK(two + 2 == 5);
}
constexpr int kLineOfTheCheck = __LINE__ - 2;

TEST(ChecksDeathTest, AFailedCheckWritesOneLineOfWhereAndWhatAndAborts) {
  if (!kChecking) GTEST_SKIP() << "checks compile to nothing in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_ABORTS(checkTwoAndTwoMakeFive(2), "^vorn: check failed: .*platform.checks_test\\.cpp:" +
                                               std::to_string(kLineOfTheCheck) +
                                               ": two \\+ 2 == 5\n$");
}

// Runs `call(owner)` on a thread of its own and waits for it.
struct OnAnotherThread {
  Owner* owner;
  void (*call)(Owner*);
};
void runCall(void* argument) {
  OnAnotherThread* c = static_cast<OnAnotherThread*>(argument);
  c->call(c->owner);
}
void onAnotherThread(Owner* owner, void (*call)(Owner*)) {
  static Thread thread;
  OnAnotherThread c = {owner, call};
  ASSERT_EQ(startThread(&thread, &runCall, &c), Outcome::kDone);
  joinThread(&thread);
}

void claimCheckRelease(Owner* owner) {
  owner->claim();
  owner->check();
  owner->check();
  owner->release();
}

TEST(Owner, EachOwnerInTurnPassesItsChecks) {
  static Owner owner;
  claimCheckRelease(&owner);
  onAnotherThread(&owner, &claimCheckRelease);
  owner.claim();  // the main thread's again once the other released it
  owner.check();
  owner.release();
}

// Every way of breaking the rule, each with the line the checking build
// writes. The caller's file and line are named, not the token's.
struct Misuse {
  const char* name;
  void (*run)();
  const char* what;
};

void checkOnAnotherThreadWhileOwned() {
  static Owner owner;
  owner.claim();
  onAnotherThread(&owner, [](Owner* o) { o->check(); });
}
void claimOnAnotherThreadWhileOwned() {
  static Owner owner;
  owner.claim();
  onAnotherThread(&owner, [](Owner* o) { o->claim(); });
}
void releaseOnAnotherThread() {
  static Owner owner;
  owner.claim();
  onAnotherThread(&owner, [](Owner* o) { o->release(); });
}
void claimTwice() {
  static Owner owner;
  owner.claim();
  owner.claim();
}
void checkAfterRelease() {
  static Owner owner;
  owner.claim();
  owner.release();
  owner.check();
}
void checkNeverClaimed() {
  static Owner owner;
  owner.check();
}
void releaseNeverClaimed() {
  static Owner owner;
  owner.release();
}

const Misuse kMisuses[] = {
    {"check on another thread while owned", &checkOnAnotherThreadWhileOwned,
     "used by a thread that does not own it"},
    {"claim on another thread while owned", &claimOnAnotherThreadWhileOwned,
     "claimed while a thread owns it"},
    {"release on another thread", &releaseOnAnotherThread,
     "released by a thread that does not own it"},
    {"claim twice", &claimTwice, "claimed while a thread owns it"},
    {"check after release", &checkAfterRelease, "used by a thread that does not own it"},
    {"check never claimed", &checkNeverClaimed, "used by a thread that does not own it"},
    {"release never claimed", &releaseNeverClaimed, "released by a thread that does not own it"},
};

// Each misuse of the table aborts with its own line.
template <size_t N>
void expectEachAborts(const Misuse (&misuses)[N]) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Misuse& m : misuses) {
    EXPECT_ABORTS(m.run(), std::string("^vorn: check failed: .*platform.checks_test\\.cpp:.*: ") +
                               m.what + "\n$")
        << m.name;
  }
}

TEST(OwnerDeathTest, EveryMisuseAbortsWithItsLineInACheckingBuild) {
  if (!kChecking) GTEST_SKIP() << "checks compile to nothing in this build";
  expectEachAborts(kMisuses);
}

TEST(Owner, NoMisuseStopsAnythingOutsideACheckingBuild) {
  if (kChecking) GTEST_SKIP() << "a checking build aborts on each (OwnerDeathTest)";
  for (const Misuse& m : kMisuses) m.run();
}

// A lendable thing: its home uses it, lends it, a borrower uses it, gives
// it back, and its home takes it back, as the writer lane does with a
// directory's set of what was made there.
Lendable lendable;

void borrowUseGiveBack(Owner*) {
  lendable.borrow();
  lendable.check();
  lendable.giveBack();
}

TEST(Lendable, HomeAndBorrowerEachInTheirTurnPassTheirChecks) {
  lendable.check();  // this thread becomes its home
  lendable.lend();
  onAnotherThread(nullptr, &borrowUseGiveBack);
  onAnotherThread(nullptr, &borrowUseGiveBack);
  lendable.borrow();  // its home may borrow it too (a borrower that waits on it)
  lendable.check();
  lendable.giveBack();
  lendable.takeBack();
  lendable.check();
}

void homeUsesItWhileLent() {
  static Lendable thing;
  thing.check();
  thing.lend();
  thing.check();
}
void anotherThreadUsesItNotLent() {
  static Lendable thing;
  thing.check();
  static Lendable* it = &thing;
  onAnotherThread(nullptr, [](Owner*) { it->check(); });
}
void takenBackWhileBorrowed() {
  static Lendable thing;
  thing.lend();
  static Lendable* it = &thing;
  onAnotherThread(nullptr, [](Owner*) { it->borrow(); });
  thing.takeBack();
}
void borrowedNotLent() {
  static Lendable thing;
  thing.check();
  thing.borrow();
}
void lentTwice() {
  static Lendable thing;
  thing.lend();
  thing.lend();
}

const Misuse kLendingMisuses[] = {
    {"its home while lent", &homeUsesItWhileLent, "used by a thread that does not own it"},
    {"another thread, not lent", &anotherThreadUsesItNotLent,
     "used by a thread that is not its home"},
    {"taken back while borrowed", &takenBackWhileBorrowed, "taken back while it is borrowed"},
    {"borrowed while not lent", &borrowedNotLent, "borrowed while not lent"},
    {"lent twice", &lentTwice, "lent twice"},
};

TEST(LendableDeathTest, EveryMisuseAbortsWithItsLineInACheckingBuild) {
  if (!kChecking) GTEST_SKIP() << "checks compile to nothing in this build";
  expectEachAborts(kLendingMisuses);
}

TEST(Lendable, NoMisuseStopsAnythingOutsideACheckingBuild) {
  if (kChecking) GTEST_SKIP() << "a checking build aborts on each (LendableDeathTest)";
  for (const Misuse& m : kLendingMisuses) m.run();
}

}  // namespace
}  // namespace vorn
