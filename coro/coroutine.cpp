// The C++ side of the switch: first start of a body and the two stack copies.
// The assembly in switch_*.cpp calls these with the exact symbol names below.
// Each also tells ThreadSanitizer which side runs (coro/tsan_fibers.h).
#include "coro/coroutine.h"

#include <cstring>

#include "coro/switch_abi.h"
#include "coro/tsan_fibers.h"

namespace vorn {

// Runs on the stack just below the gap that `resume` reserved. It never
// returns: the frames above it belong to the resume call that started the
// body, which is long gone once the body has yielded.
VORN_SWITCH_HELPER void startBody(Coroutine* co) {
  enterFreshBody(co);
  (co->*(co->body))();
  yield(co, kDone);
  __builtin_trap();  // a finished body is restarted, never continued
}

// Called by `yield` on a stack below `stackLow`, so the copy reads a region
// no frame of this call lives in.
VORN_SWITCH_HELPER void saveStack(Coroutine* co) {
  size_t live = static_cast<size_t>(co->stackTop - co->stackLow);
  if (live > kSaveAreaSize) __builtin_trap();  // would overrun the object
  std::memcpy(co->saveArea, co->stackLow, live);
  leaveBody(co);
}

// Called by `resume` from its own frame, which lies above the gap.
VORN_SWITCH_HELPER void restoreStack(Coroutine* co) {
  std::memcpy(co->stackLow, co->saveArea, static_cast<size_t>(co->stackTop - co->stackLow));
  enterSuspendedBody(co);
}

}  // namespace vorn
