// Unsigned varints: 7-bit groups, least significant first, bit 7 set on
// every byte but the last; the writer uses the fewest bytes.
#ifndef VORN_FORMAT_VARINT_H
#define VORN_FORMAT_VARINT_H

#include <cstdint>

#include "coro/buffer_window.h"

namespace vorn {

constexpr uint32_t kMaxVarintBytes = 5;     // enough for every 32-bit value
constexpr uint32_t kMaxVarint64Bytes = 10;  // and for every 64-bit one

// Writes the varint of `value` into `out` (room for kMaxVarintBytes when
// the value fits 32 bits, else kMaxVarint64Bytes); returns the number of
// bytes written.
uint32_t encodeVarint(uint64_t value, uint8_t* out);

// Inside a stage's body: takes one varint from the input window, a byte at
// a time (yielding while the window is empty), and stores its low 32 bits
// in `value`. A varint may have any number of bytes. False when the input
// ends before its last byte.
bool readVarint(BufferWindow* in, uint32_t* value);

}  // namespace vorn

#endif
