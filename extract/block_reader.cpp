/*
 * Gathers short reads into one full block, so only a read of zero bytes can leave it partly
 * filled.
 */
#include "extract/block_reader.h"

#include "coro/window_ops.h"
#include "platform/platform.h"

namespace vorn {

uint32_t readBlock(std::FILE* archive, uint8_t* buffer) {
  uint32_t total = 0;
  while (total < kBlockSize) {
    size_t got = readBytes(archive, buffer + total, kBlockSize - total);
    if (got == 0) break;
    total += static_cast<uint32_t>(got);
  }
  return total;
}

}  // namespace vorn
