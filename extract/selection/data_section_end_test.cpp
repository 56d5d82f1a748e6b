#include "extract/selection/data_section_end.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorn {
namespace {

using Bytes = std::vector<uint8_t>;

// Where the scan says the data section ends when `bytes` come in pieces
// of `piece` bytes; -1 when it does not end.
long endOf(const Bytes& bytes, size_t piece) {
  DataSectionEnd end;
  end.reset();
  for (size_t at = 0; at < bytes.size(); at += piece) {
    size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    uint32_t after;
    if (end.scan(bytes.data() + at, static_cast<uint32_t>(n), &after))
      return static_cast<long>(at + after);
  }
  return -1;
}

TEST(DataSectionEnd, IsTheFirstTerminatorInTheBytes) {
  struct Case {
    Bytes bytes;
    long end;
  } cases[] = {
      {{0x9A, 0x19, 0xD3, 0xFF}, 4},
      {{0x9A, 0x19, 0xD3, 0xFF, 0x00, 0x44, 0x61, 0x00}, 4},
      {{0x41, 0x9A, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFF}, 5},
      // Escaped patterns, the file pattern and near misses are data.
      {{0x9A, 0x19, 0xD3, 0xFE, 0xFF, 0x9A, 0x19, 0xD3, 0xFF}, 9},
      {{0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFF}, 8},
      {{0x9A, 0x9A, 0x19, 0xD3, 0xFF}, 5},
      {{0x9A, 0x19, 0x9A, 0x19, 0xD3, 0xFF}, 6},
      {{0x9A, 0x19, 0xD3, 0x9A, 0x19, 0xD3, 0xFF}, 7},
      {{0x9A, 0x19, 0xD3, 0xFE, 0xFE, 0x9A, 0x19, 0xD3, 0xFF}, 9},
      // No end: the archive is cut inside its data section.
      {{}, -1},
      {{0x9A, 0x19, 0xD3}, -1},
      {{0x9A, 0x19, 0xD3, 0xFE, 0xFF}, -1},
  };
  for (const Case& c : cases)
    for (size_t piece : {1, 2, 3, 5, 64})
      EXPECT_EQ(endOf(c.bytes, piece), c.end) << "piece " << piece << ", case ending at " << c.end;
}

}  // namespace
}  // namespace vorn
