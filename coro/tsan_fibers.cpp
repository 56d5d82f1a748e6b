// One TSan fiber per running or suspended body, found by its Coroutine's
// address: a Coroutine has no place that is known to be set before its first
// resume, and the table also finds the fiber of a run that was given up.
#include "coro/tsan_fibers.h"

#if defined(VORN_TSAN_FIBERS)

#include <sanitizer/tsan_interface.h>

namespace vorn {

namespace {

struct FiberSlot {
  Coroutine* co;
  void* fiber;    // the body's own
  void* resumer;  // the side its last resume came from
};

thread_local FiberSlot tSlots[kMaxLiveBodies];
thread_local int tSlotsUsed;

VORN_TSAN_UNINSTRUMENTED FiberSlot* slotOf(Coroutine* co) {
  for (int k = 0; k < tSlotsUsed; ++k)
    if (tSlots[k].co == co) return &tSlots[k];
  return nullptr;
}

VORN_TSAN_UNINSTRUMENTED void switchToBody(FiberSlot* slot) {
  slot->resumer = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(slot->fiber, 0);
}

}  // namespace

void enterFreshBody(Coroutine* co) {
  FiberSlot* slot = slotOf(co);
  if (slot) {
    __tsan_destroy_fiber(slot->fiber);
  } else {
    if (tSlotsUsed == kMaxLiveBodies) __builtin_trap();
    slot = &tSlots[tSlotsUsed++];
    slot->co = co;
  }
  slot->fiber = __tsan_create_fiber(0);
  __tsan_set_fiber_name(slot->fiber, "coroutine body");
  switchToBody(slot);
}

void enterSuspendedBody(Coroutine* co) {
  FiberSlot* slot = slotOf(co);
  if (!slot) __builtin_trap();  // suspended, so it has started
  switchToBody(slot);
}

void leaveBody(Coroutine* co) {
  FiberSlot* slot = slotOf(co);
  if (!slot) __builtin_trap();
  __tsan_switch_to_fiber(slot->resumer, 0);
  if (co->code != kDone) return;
  __tsan_destroy_fiber(slot->fiber);
  *slot = tSlots[--tSlotsUsed];
}

}  // namespace vorn

#endif
