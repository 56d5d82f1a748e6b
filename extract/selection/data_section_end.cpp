#include "extract/selection/data_section_end.h"

#include <cstring>

#include "format/terminator.h"

namespace vorn {

namespace {

constexpr uint8_t kTerminator[4] = {kDataStreamPattern, kPatternByte1, kPatternByte2, kPatternLast};

}  // namespace

bool DataSectionEnd::scan(const uint8_t* bytes, uint32_t size, uint32_t* after) {
  uint32_t at = 0;
  while (at < size) {
    if (matched_ == 0) {
      // No part of the pattern overlaps another, so only its first byte
      // can start a match (format.md 3.4).
      const void* first = std::memchr(bytes + at, kTerminator[0], size - at);
      if (!first) return false;
      at = static_cast<uint32_t>(static_cast<const uint8_t*>(first) - bytes) + 1;
      matched_ = 1;
      continue;
    }
    uint8_t byte = bytes[at++];
    if (byte == kTerminator[matched_]) {
      if (++matched_ == sizeof kTerminator) {
        matched_ = 0;
        *after = at;
        return true;
      }
    } else {
      matched_ = byte == kTerminator[0] ? 1 : 0;
    }
  }
  return false;
}

}  // namespace vorn
