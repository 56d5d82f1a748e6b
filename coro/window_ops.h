// Byte-level access to windows, and the owner-side helpers every driver and
// pipe uses. `takeByte` and `putByte` are inline so byte-wise stages pay no
// call per byte.
#ifndef VORN_CORO_WINDOW_OPS_H
#define VORN_CORO_WINDOW_OPS_H

#include <cstdint>

#include "coro/coroutine.h"

namespace vorn {

// Data moves in blocks of this size: driver buffers, pipe buffers, reads.
constexpr uint32_t kBlockSize = 65536;

// Eight 0xFF bytes: an empty but non-null input window for "input ended".
extern const uint8_t kEndOfInputBlock[8];

constexpr int kEndOfInput = -1;

// Makes a stage fresh: windows cleared with their ids and owner offsets,
// `code` and `inputEnded` 0. The body and the stage's own fields stay.
void initCoroutine(Coroutine* co);

inline Coroutine* ownerOf(BufferWindow* w) {
  return reinterpret_cast<Coroutine*>(reinterpret_cast<uint8_t*>(w) - w->ownerOffset);
}

// True once the window is empty and no more input will come.
inline bool inputHasEnded(BufferWindow* w) {
  return ownerOf(w)->inputEnded != 0 || w->flags != 0;
}

// The next input byte, or kEndOfInput. Yields the window's id (kNeedInput)
// while the window is empty and input has not ended.
inline int takeByte(BufferWindow* w) {
  for (;;) {
    if (w->cur < w->end) return *w->cur++;
    if (inputHasEnded(w)) return kEndOfInput;
    yield(ownerOf(w), w->id);
  }
}

// Inside a stage's body: true once the input window holds a byte, false
// when the input has ended with the window empty. Yields the window's id
// (kNeedInput) while it waits.
inline bool awaitInput(BufferWindow* w) {
  while (w->exhausted()) {
    if (inputHasEnded(w)) return false;
    yield(ownerOf(w), w->id);
  }
  return true;
}

// Stores one byte; yields the window's id at once when that filled it.
inline void putByte(BufferWindow* w, uint8_t byte) {
  *w->cur++ = byte;
  if (w->cur >= w->end) yield(ownerOf(w), w->id);
}

// Owner side: the end of input is always signalled with both signs.
inline void signalEndOfInput(Coroutine* stage) {
  stage->inputEnded = 1;
  uint8_t* block = const_cast<uint8_t*>(kEndOfInputBlock);
  stage->input().cur = stage->input().begin = stage->input().end = block;
}

// Owner side, inside a stage's body, when its child stage asked for input:
// hands the child every byte left in `from` (the stage's own input window),
// first asking for more when none is left. False when the input has ended;
// the child then has the end-of-input signal.
inline bool feedChild(Coroutine* child, BufferWindow* from) {
  if (from->exhausted()) yield(ownerOf(from), from->id);
  if (from->exhausted()) {
    signalEndOfInput(child);
    return false;
  }
  child->input().cover(from->cur, from->available());
  from->cur = from->end;
  return true;
}

}  // namespace vorn

#endif
