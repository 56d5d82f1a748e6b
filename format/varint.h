// Unsigned varints: 7-bit groups, least significant first, bit 7 set on
// every byte but the last; the writer uses the fewest bytes.
#ifndef VORN_FORMAT_VARINT_H
#define VORN_FORMAT_VARINT_H

#include <cstddef>
#include <cstdint>

namespace vorn {

constexpr uint32_t kMaxVarintBytes = 5;  // enough for every 32-bit value

// Writes the varint of `value` into `out` (room for kMaxVarintBytes);
// returns the number of bytes written.
uint32_t encodeVarint(uint32_t value, uint8_t* out);

// Parses a varint from [data, data + size). Returns the bytes it used, or 0
// when the bytes end before the last group. `value` gets the low 32 bits.
size_t decodeVarint(const uint8_t* data, size_t size, uint32_t* value);

}  // namespace vorn

#endif
