// A window onto a block of bytes owned by someone else.
//
// Input window: bytes from `cur` up to `end` are still to be read.
// Output window: bytes from `begin` up to `cur` are written, `cur` up to
// `end` is free. A window is empty (input) or full (output) when
// `cur >= end`. Windows never own memory.
#ifndef VORN_CORO_BUFFER_WINDOW_H
#define VORN_CORO_BUFFER_WINDOW_H

#include <cstdint>

namespace vorn {

struct BufferWindow {
  uint8_t* cur;
  uint8_t* begin;
  uint8_t* end;
  int32_t flags;         // end mark; nonzero reads like `inputEnded`
  uint16_t ownerOffset;  // bytes from the owning Coroutine to this window
  uint16_t id;           // slot + 1; the code yielded when stopping here

  bool exhausted() const { return cur >= end; }
  uint32_t available() const { return cur < end ? static_cast<uint32_t>(end - cur) : 0; }
  uint32_t filled() const { return static_cast<uint32_t>(cur - begin); }

  // Covers [start, start + size) with nothing consumed yet.
  void cover(uint8_t* start, uint32_t size) {
    cur = begin = start;
    end = start + size;
  }
};

}  // namespace vorn

#endif
