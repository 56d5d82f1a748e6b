#include "format/varint.h"

namespace vorn {

uint32_t encodeVarint(uint32_t value, uint8_t* out) {
  uint32_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<uint8_t>(value);
  return n;
}

size_t decodeVarint(const uint8_t* data, size_t size, uint32_t* value) {
  uint64_t v = 0;
  uint32_t shift = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = data[i];
    if (shift < 64) v |= static_cast<uint64_t>(b & 0x7F) << shift;
    shift += 7;
    if (b < 0x80) {
      *value = static_cast<uint32_t>(v);
      return i + 1;
    }
  }
  return 0;
}

}  // namespace vorn
