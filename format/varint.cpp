/*
 * Turns integers into seven-bit groups and back, the reader folding them into 32 bits.
 */
#include "format/varint.h"

#include "coro/window_ops.h"

namespace vorn {

uint32_t encodeVarint(uint64_t value, uint8_t* out) {
  uint32_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<uint8_t>(value);
  return n;
}

bool readVarint(BufferWindow* in, uint32_t* value) {
  uint32_t v = 0;
  uint32_t shift = 0;
  for (;;) {
    int b = takeByte(in);
    if (b == kEndOfInput) return false;
    // Shifting by 32 or more would be undefined, so later groups are consumed but dropped; at
    // shift 28 only four bits of the group fit.
    if (shift < 32) v |= static_cast<uint32_t>(b & 0x7F) << shift;
    shift += 7;
    if (b < 0x80) break;
  }
  *value = v;
  return true;
}

}  // namespace vorn
