// Test-only data for the terminator coders.
#ifndef VORN_FORMAT_CODER_TEST_UTIL_H
#define VORN_FORMAT_CODER_TEST_UTIL_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vorn {
namespace testing {

// Random bytes mixed with the pieces the coders must get right: both
// patterns, their escaped forms, bare prefixes and near misses.
inline std::vector<uint8_t> patternRichBytes(std::mt19937& rng, size_t size) {
  static const uint8_t kPieces[][5] = {
      {0x99, 0x19, 0xD3, 0xFF, 4}, {0x99, 0x19, 0xD3, 0xFE, 4}, {0x9A, 0x19, 0xD3, 0xFF, 4},
      {0x9A, 0x19, 0xD3, 0xFE, 4}, {0x99, 0x19, 0xD3, 0, 3},    {0x9A, 0x19, 0xD3, 0, 3},
      {0x99, 0x99, 0x19, 0, 3},    {0xD3, 0xFF, 0xFE, 0, 3},    {0x19, 0xD3, 0, 0, 2},
  };
  std::vector<uint8_t> b;
  b.reserve(size + 5);
  while (b.size() < size) {
    uint32_t pick = rng() % 16;
    if (pick < 9) {
      b.insert(b.end(), kPieces[pick], kPieces[pick] + kPieces[pick][4]);
    } else {
      b.push_back(static_cast<uint8_t>(rng()));
    }
  }
  b.resize(size);
  return b;
}

}  // namespace testing
}  // namespace vorn

#endif
