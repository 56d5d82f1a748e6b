#include "coro/copy_stage.h"

#include <cstring>

#include "coro/window_ops.h"

namespace vorn {

// Copies runs with memcpy; yields kOutputFull the moment the output window
// fills, before looking at the input again, exactly as a byte loop would.
void CopyStage::run() {
  BufferWindow* in = &input();
  BufferWindow* out = &output();
  for (;;) {
    while (in->cur < in->end) {
      uint32_t n = in->available();
      uint32_t room = out->available();
      if (n > room) n = room;
      std::memcpy(out->cur, in->cur, n);
      in->cur += n;
      out->cur += n;
      if (out->cur >= out->end) yield(this, out->id);
    }
    if (inputHasEnded(in)) return;
    yield(this, in->id);
  }
}

}  // namespace vorn
