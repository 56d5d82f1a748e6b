// Reading and writing open streams on both builds: through the stream's
// descriptor (files.h), or the C library for a stream without one.
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/streams.h"

namespace vorn {

namespace {

// The stream whose descriptor failed its last read: the library's error
// flag does not see those reads. One archive is read at a time; any read
// that does not fail clears it, so a stream opened later at the same
// address starts clean.
std::FILE* streamThatFailed = nullptr;

}  // namespace

size_t readBytes(std::FILE* stream, void* buffer, size_t capacity) {
  FileHandle handle = handleOfStream(stream);
  if (handle == kNoFile) return std::fread(buffer, 1, capacity, stream);
  size_t n = readFile(handle, buffer, capacity);
  if (n != kReadFailed) {
    if (stream == streamThatFailed) streamThatFailed = nullptr;
    return n;
  }
  streamThatFailed = stream;
  return 0;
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
  return std::ferror(stream) != 0 || stream == streamThatFailed;
}

Outcome writeBytes(std::FILE* stream, const void* bytes, size_t count) {
  if (count == 0) return Outcome::kDone;
  FileHandle handle = handleOfStream(stream);
  if (handle != kNoFile) return writeFile(handle, bytes, count);
  return std::fwrite(bytes, 1, count, stream) == count ? Outcome::kDone : Outcome::kFailed;
}

Outcome flushStream(std::FILE* stream) {
  return std::fflush(stream) == 0 ? Outcome::kDone : Outcome::kFailed;
}

}  // namespace vorn
