// Shared between coroutine.cpp and the assembly switches: the symbol names
// of the helpers, and the field offsets the assembly hard-codes (checked).
#ifndef VORN_CORO_SWITCH_ABI_H
#define VORN_CORO_SWITCH_ABI_H

#include <cstddef>

#include "coro/coroutine.h"
#include "coro/tsan_fibers.h"

#if defined(__ELF__)
#define VORN_HIDDEN __attribute__((visibility("hidden")))
#else
#define VORN_HIDDEN
#endif

// Called from assembly only: keep them, keep them out of line, and let the
// assembly call them directly (no PLT, no name mangling). ThreadSanitizer
// leaves them alone: they change sides (coro/tsan_fibers.h).
#define VORN_SWITCH_HELPER \
  extern "C" VORN_HIDDEN __attribute__((used, noinline)) VORN_TSAN_UNINSTRUMENTED

namespace vorn {
extern "C" VORN_HIDDEN void startBody(Coroutine* co) __asm__("vornStartBody");
extern "C" VORN_HIDDEN void saveStack(Coroutine* co) __asm__("vornSaveStack");
extern "C" VORN_HIDDEN void restoreStack(Coroutine* co) __asm__("vornRestoreStack");
}  // namespace vorn

#define VORN_STR2(x) #x
#define VORN_STR(x) VORN_STR2(x)

// The gap below the resumer's frame, and the page size the i386 switch
// touches it by.
#define VORN_STACK_GAP 65536
#define VORN_STACK_PAGE 4096
#define VORN_STACK_GAP_PAGES 16

#if defined(__x86_64__)
#define VORN_OFF_CODE 128
#define VORN_OFF_RESUMER_PC 136
#define VORN_OFF_RESUMER_SP 144
#define VORN_OFF_BODY_PC 152
#define VORN_OFF_BODY_SP 160
#define VORN_OFF_STACK_TOP 168
#define VORN_OFF_STACK_LOW 176
#elif defined(__i386__)
#define VORN_OFF_CODE 80
#define VORN_OFF_RESUMER_PC 88
#define VORN_OFF_RESUMER_SP 92
#define VORN_OFF_BODY_PC 96
#define VORN_OFF_BODY_SP 100
#define VORN_OFF_STACK_TOP 104
#define VORN_OFF_STACK_LOW 108
#else
#error "the coroutine switch is written for x86-64 and i386 only"
#endif

static_assert(vorn::kStackGap == VORN_STACK_GAP, "the switch reserves kStackGap");
static_assert(VORN_STACK_GAP_PAGES * VORN_STACK_PAGE == VORN_STACK_GAP, "gap in whole pages");
static_assert(offsetof(vorn::Coroutine, code) == VORN_OFF_CODE, "switch offsets");
static_assert(offsetof(vorn::Coroutine, resumerContext) + offsetof(vorn::Continuation, pc) ==
                  VORN_OFF_RESUMER_PC,
              "switch offsets");
static_assert(offsetof(vorn::Coroutine, resumerContext) + offsetof(vorn::Continuation, sp) ==
                  VORN_OFF_RESUMER_SP,
              "switch offsets");
static_assert(offsetof(vorn::Coroutine, bodyContext) == VORN_OFF_BODY_PC, "switch offsets");
static_assert(offsetof(vorn::Coroutine, bodyContext) + sizeof(void*) == VORN_OFF_BODY_SP,
              "switch offsets");
static_assert(offsetof(vorn::Coroutine, stackTop) == VORN_OFF_STACK_TOP, "switch offsets");
static_assert(offsetof(vorn::Coroutine, stackLow) == VORN_OFF_STACK_LOW, "switch offsets");

#endif
