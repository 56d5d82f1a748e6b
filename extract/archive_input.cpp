/*
 * Brackets one full read with progress calls, the second given the bytes read, even if none.
 */
#include "extract/archive_input.h"

#include "platform/streams.h"
#include "report/progress.h"

namespace vorn {

size_t readArchiveBlock(std::FILE* archive, void* block, size_t capacity) {
  progressBeforeArchiveRead();
  size_t n = readFull(archive, block, capacity);
  progressArchiveRead(n);
  return n;
}

}  // namespace vorn
