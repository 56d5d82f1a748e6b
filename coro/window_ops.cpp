/*
 * Resets a stage so that its next resume starts the body from the top.
 */
#include "coro/window_ops.h"

#include <cstddef>

namespace vorn {

const uint8_t kEndOfInputBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void initCoroutine(Coroutine* co) {
  for (uint32_t k = 0; k < kWindowSlots; ++k) {
    BufferWindow& w = co->windows[k];
    w.cur = w.begin = w.end = nullptr;
    w.flags = 0;
    // ownerOf subtracts this distance, so a window works only inside its own stage.
    w.ownerOffset =
        static_cast<uint16_t>(reinterpret_cast<uint8_t*>(&w) - reinterpret_cast<uint8_t*>(co));
    w.id = static_cast<uint16_t>(windowCode(k));
  }
  co->code = 0;
  co->inputEnded = 0;
}

}  // namespace vorn
