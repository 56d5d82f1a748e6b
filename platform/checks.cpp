// The failed check's line, and the ownership token on the thread ids of
// platform/threads.h. The token's field is read and written atomically but
// relaxed: a thread that breaks the rule reads a defined value, and the
// token adds no ordering that could hide a missing one from ThreadSanitizer.
#include "platform/checks.h"

#include <cstdio>
#include <cstdlib>

#include "platform/threads.h"

namespace vorn {

void failCheck(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "vorn: check failed: %s:%d: %s\n", file, line, condition);
  std::abort();
}

#if VORN_CHECKS

void Owner::claim(const char* file, int line) {
  uintptr_t before = __atomic_exchange_n(&thread_, currentThreadId(), __ATOMIC_RELAXED);
  if (before != 0) failCheck(file, line, "claimed while a thread owns it");
}

void Owner::release(const char* file, int line) {
  uintptr_t before = __atomic_exchange_n(&thread_, uintptr_t{0}, __ATOMIC_RELAXED);
  if (before != currentThreadId())
    failCheck(file, line, "released by a thread that does not own it");
}

void Owner::check(const char* file, int line) const {
  if (__atomic_load_n(&thread_, __ATOMIC_RELAXED) != currentThreadId())
    failCheck(file, line, "used by a thread that does not own it");
}

// The first thread to touch it becomes its home.
void Lendable::checkHome(const char* file, int line) const {
  uintptr_t self = currentThreadId();
  uintptr_t home = 0;
  if (__atomic_compare_exchange_n(&home_, &home, self, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    return;
  if (home != self) failCheck(file, line, "used by a thread that is not its home");
}

void Lendable::lend(const char* file, int line) {
  checkHome(file, line);
  if (__atomic_load_n(&lent_, __ATOMIC_RELAXED)) failCheck(file, line, "lent twice");
  __atomic_store_n(&lent_, true, __ATOMIC_RELAXED);
}

void Lendable::borrow(const char* file, int line) {
  if (!__atomic_load_n(&lent_, __ATOMIC_RELAXED)) failCheck(file, line, "borrowed while not lent");
  borrower_.claim(file, line);
}

void Lendable::giveBack(const char* file, int line) {
  borrower_.release(file, line);
}

void Lendable::takeBack(const char* file, int line) {
  checkHome(file, line);
  if (!__atomic_load_n(&lent_, __ATOMIC_RELAXED))
    failCheck(file, line, "taken back while not lent");
  if (borrower_.ownedByAnyone()) failCheck(file, line, "taken back while it is borrowed");
  __atomic_store_n(&lent_, false, __ATOMIC_RELAXED);
}

void Lendable::check(const char* file, int line) const {
  if (__atomic_load_n(&lent_, __ATOMIC_RELAXED))
    borrower_.check(file, line);
  else
    checkHome(file, line);
}

#endif

}  // namespace vorn
