// ThreadSanitizer's view of the switch (`make tsan`; in every other build
// these calls are empty and cost nothing).
//
// TSan keeps a call stack of its own for each thread, pushed and popped by
// every instrumented function. The switch leaves functions without
// returning and returns from frames the current stack never called, so on
// one stack the body's frames and the resumer's would mix, and every body
// run would leave an entry behind (until that stack overflows). So each
// body runs as a TSan fiber of its own, with its own call stack, and the
// switch tells TSan at each change of side. Every change synchronizes the
// two sides, as they run one after the other on one thread: TSan sees the
// same order as without fibers, so a fiber hides no race and adds none.
//
// What the switch relies on:
//  - They are called only from the switch's helpers (coroutine.cpp), which
//    TSan does not instrument either, so no call stack entry is pushed on
//    one side and popped on the other.
//  - `enterFreshBody` before a body starts from its top: a fiber left by a
//    run that was given up while suspended is dropped (its call stack holds
//    frames that will never return), and a new one is made.
//  - `enterSuspendedBody` before a suspended body continues.
//  - `leaveBody` at every yield, after `code` is set: back to the resumer's
//    side; when the body finished (kDone), its fiber is dropped.
//  - Fibers are each thread's own. The bodies that started and have not
//    finished on one thread may number at most kMaxLiveBodies (distinct
//    Coroutine objects; a given-up one counts until its object starts
//    again); beyond that the engine traps.
#ifndef VORN_CORO_TSAN_FIBERS_H
#define VORN_CORO_TSAN_FIBERS_H

#include "coro/coroutine.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORN_TSAN_FIBERS 1
#endif
#endif
#if !defined(VORN_TSAN_FIBERS) && defined(__SANITIZE_THREAD__)
#error \
    "ThreadSanitizer builds need clang: only its disable_sanitizer_instrumentation keeps the switch out of TSan"
#endif

namespace vorn {

#if defined(VORN_TSAN_FIBERS)
constexpr int kMaxLiveBodies = 256;
#define VORN_TSAN_UNINSTRUMENTED __attribute__((disable_sanitizer_instrumentation))
VORN_TSAN_UNINSTRUMENTED void enterFreshBody(Coroutine* co);
VORN_TSAN_UNINSTRUMENTED void enterSuspendedBody(Coroutine* co);
VORN_TSAN_UNINSTRUMENTED void leaveBody(Coroutine* co);
#else
#define VORN_TSAN_UNINSTRUMENTED
inline void enterFreshBody(Coroutine*) {}
inline void enterSuspendedBody(Coroutine*) {}
inline void leaveBody(Coroutine*) {}
#endif

}  // namespace vorn

#endif
