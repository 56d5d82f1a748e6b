// Reading and writing open streams: the C library's buffered streams on
// both builds (opening differs, see posix/ and windows/).
#include <cstdint>
#include <cstdio>

#include "platform/streams.h"

namespace vorn {

size_t readBytes(std::FILE* stream, void* buffer, size_t capacity) {
  return std::fread(buffer, 1, capacity, stream);
}

size_t readFull(std::FILE* stream, void* buffer, size_t capacity) {
  uint8_t* at = static_cast<uint8_t*>(buffer);
  size_t total = 0;
  while (total < capacity) {
    size_t got = readBytes(stream, at + total, capacity - total);
    if (got == 0) break;
    total += got;
  }
  return total;
}

bool readFailed(std::FILE* stream) {
  return std::ferror(stream) != 0;
}

Outcome writeBytes(std::FILE* stream, const void* bytes, size_t count) {
  if (count == 0) return Outcome::kDone;
  return std::fwrite(bytes, 1, count, stream) == count ? Outcome::kDone : Outcome::kFailed;
}

Outcome flushStream(std::FILE* stream) {
  return std::fflush(stream) == 0 ? Outcome::kDone : Outcome::kFailed;
}

}  // namespace vorn
