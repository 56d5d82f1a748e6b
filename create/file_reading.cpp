#include "create/file_reading.h"

#include <cerrno>

namespace vorn {

void startReading(FileReading* reading, FileHandle file, const InputFile& opened) {
  reading->file = file;
  reading->read = &readInputFile;
  reading->ended = file == kNoFile;
  reading->bounded = !opened.sizeIsMadeUp && (opened.sizeIsExact || opened.size > 0);
  reading->sizeIsExact = opened.sizeIsExact;
  reading->changed = false;
  reading->failed = false;
  reading->failure = 0;
  reading->size = reading->left = opened.size;
}

// A bounded file ends at its size at the open: bytes beyond it are left
// out, and a read that ends below it means that the file shrank. An
// unbounded one ends where its reads do.
uint32_t readBlock(FileReading* reading, uint8_t* buffer, uint32_t capacity) {
  uint32_t total = 0;
  while (!reading->ended && total < capacity) {
    const size_t asked = capacity - total;
    size_t n = reading->read(reading->file, buffer + total, asked);
    if (n == kReadFailed) {
      reading->ended = true;
      reading->failed = true;
      reading->failure = errno;
      break;
    }
    if (n == 0) {
      reading->ended = true;
      reading->changed = reading->bounded && reading->left > 0;
      break;
    }
    if (reading->bounded) {
      const bool shortRead = n < asked;
      if (n > reading->left) {
        n = static_cast<size_t>(reading->left);
        reading->changed = true;
        reading->ended = true;
      }
      reading->left -= n;
      // At the size a short read is the end; a full one may hide growth,
      // which the next read shows.
      if (shortRead && (reading->left == 0 || reading->sizeIsExact)) {
        reading->ended = true;
        if (reading->left > 0) reading->changed = true;
      }
    }
    total += static_cast<uint32_t>(n);
  }
  return total;
}

}  // namespace vorn
