// Stackful coroutines that run on the caller's own machine stack.
//
// A body runs directly below the frame of the `resume` that started it,
// separated from it by a gap of kStackGap bytes. `yield` copies the live
// part of the body's stack (from its own frame up to `stackTop`) into
// `saveArea`; `resume` copies it back to the very same addresses before the
// body continues. No stacks are allocated and nothing touches the heap.
//
// What callers may rely on:
//  - `resume` returns the code the body passed to `yield`. A body that
//    returns (or yields kDone) is finished; resuming a finished or fresh
//    coroutine (code 0) starts its body again from the top, with the stage's
//    fields as they were left.
//  - All locals of a body hold their values across `yield`.
//  - Every resume after the first must come from a frame above `stackTop`
//    (in practice: always from the same owner loop). The live region at a
//    yield must not exceed kSaveAreaSize; the engine traps if it does rather
//    than corrupt memory.
//  - Nothing outside a suspended body may keep a pointer into its stack. A
//    Coroutine object itself must never live on a coroutine's stack.
//
// Register contract of the switch (coro/switch_*.cpp):
//  x86-64 System V: rbx, rbp, r12-r15 are pushed on the stack of the side
//    that suspends (the resumer in `resume`, the body in `yield`) and popped
//    when that side continues. `resumerContext`/`bodyContext` hold the
//    continuation address and the stack pointer after those pushes. The
//    return value of `resume` travels in eax. The direction flag is clear
//    and MXCSR/x87 control words are never changed by bodies, so they are
//    not saved. Caller-saved registers are clobbered as by any call.
//  i386 cdecl (Linux and Windows): ebx, esi, edi, ebp likewise; on Windows
//    also the exception-chain head at fs:0, which belongs to the stack that
//    is running. The gap is entered one 4 KiB page at a time, touching each
//    page, so a guard page below the committed stack always moves down.
//  Both: every call from the switch into C++ is made with a 16-byte aligned
//    stack. CET shadow stacks must be off (the switch returns through
//    addresses that were never called from the current stack).
#ifndef VORN_CORO_COROUTINE_H
#define VORN_CORO_COROUTINE_H

#include <cstddef>
#include <cstdint>

#include "coro/buffer_window.h"

namespace vorn {

constexpr uint32_t kSaveAreaSize = 16384;
constexpr uint32_t kStackGap = 65536;

// Window slots of every stage: 0 input, 1 output, 2 and 3 for the stage's
// own streams. A stage that stops on a window yields the window's id, which
// is its slot + 1.
constexpr uint32_t kWindowSlots = 4;
constexpr uint32_t kInputSlot = 0;
constexpr uint32_t kOutputSlot = 1;
constexpr int32_t windowCode(uint32_t slot) {
  return static_cast<int32_t>(slot + 1);
}

// Resume codes.
constexpr int32_t kDone = 0;
constexpr int32_t kNeedInput = windowCode(kInputSlot);
constexpr int32_t kOutputFull = windowCode(kOutputSlot);
// A stage's own failure signal; each stage that yields it names it for what
// failed. It never leaves a pipe (the owner of the stage reads the stage's
// own fields for the reason).
constexpr int32_t kStageFailed = 3;

struct Continuation {
  void* pc;
  void* sp;
};

struct Coroutine;
using CoroutineBody = void (Coroutine::*)();

struct Coroutine {
  BufferWindow windows[kWindowSlots];
  int32_t code;        // last code yielded; 0 when fresh or finished
  int32_t inputEnded;  // set by the owner: no more input will come
  Continuation resumerContext;
  Continuation bodyContext;
  uint8_t* stackTop;  // lowest address of the gap; the body lives below
  uint8_t* stackLow;  // lowest address saved at the last yield
  CoroutineBody body;
  alignas(16) uint8_t saveArea[kSaveAreaSize];

  BufferWindow& input() { return windows[kInputSlot]; }
  BufferWindow& output() { return windows[kOutputSlot]; }

  // Stores the body of a stage type; `Stage` must derive from Coroutine.
  template <class Stage>
  void setBody(void (Stage::*run)()) {
    body = static_cast<CoroutineBody>(run);
  }
};

// Runs the body until it yields; returns the code it yielded.
int32_t resume(Coroutine* co) __asm__("vornResume");
// Suspends the running body `co`; the pending resume returns `code`.
void yield(Coroutine* co, int32_t code) __asm__("vornYield");

}  // namespace vorn

#endif
