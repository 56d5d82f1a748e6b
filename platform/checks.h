// Run-time checks of the program's own rules, for the checking builds
// (VORN_CHECKS: `make sanitize`, `make tsan` and the fuzz build); in every
// other build (`make`, `make test`, the packages) they compile to nothing.
//
// What callers may rely on:
//  - VORN_CHECK(condition): in a checking build a false condition writes
//    the one line "vorn: check failed: FILE:LINE: CONDITION" to standard
//    error and aborts the process. In other builds the condition is not
//    evaluated, so it must not do anything the program needs; it is still
//    compiled, so it stays well-formed in both.
//  - Owner, for a rule "only one thread may touch this now": `claim` makes
//    the calling thread the owner and checks that no thread owned it,
//    `check` checks that the caller is the owner, `release` checks the
//    same and leaves it owned by nobody. A failure names the file and line
//    of that call. The token orders nothing between threads: handing over
//    still needs the mutex or the join the data needs, so ThreadSanitizer
//    still sees a missing one. A new Owner (and one in static storage) is
//    owned by nobody. In other builds the three calls do nothing.
//  - Lendable, for a thing one thread (its home: the first to touch it)
//    uses and may lend to one other thread at a time: `check` passes for
//    its home while it is not lent, and only for the borrower (between
//    `borrow` and `giveBack`) while it is; `lend` and `takeBack` are its
//    home's, `takeBack` only when nobody borrows it.
#ifndef VORN_PLATFORM_CHECKS_H
#define VORN_PLATFORM_CHECKS_H

#include <cstdint>

#ifndef VORN_CHECKS
#define VORN_CHECKS 0
#endif

namespace vorn {

constexpr bool kChecking = VORN_CHECKS != 0;

// Writes the line and aborts.
[[noreturn]] void failCheck(const char* file, int line, const char* condition);

#if VORN_CHECKS
#define VORN_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::vorn::failCheck(__FILE__, __LINE__, #condition))
#else
#define VORN_CHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif

#if VORN_CHECKS
class Owner {
 public:
  void claim(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  void release(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  void check(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;
  bool ownedByAnyone() const { return __atomic_load_n(&thread_, __ATOMIC_RELAXED) != 0; }

 private:
  uintptr_t thread_ = 0;  // currentThreadId() of the owner; 0: nobody
};

class Lendable {
 public:
  void lend(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  void borrow(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  void giveBack(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  void takeBack(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  void check(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;

 private:
  void checkHome(const char* file, int line) const;

  mutable uintptr_t home_ = 0;  // set by the first thread that touches it
  bool lent_ = false;           // its home's
  Owner borrower_;
};
#else
class Owner {
 public:
  void claim() {}
  void release() {}
  void check() const {}
};

class Lendable {
 public:
  void lend() {}
  void borrow() {}
  void giveBack() {}
  void takeBack() {}
  void check() const {}
};
#endif

}  // namespace vorn

#endif
