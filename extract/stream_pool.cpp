#include "extract/stream_pool.h"

#include <cstring>
#include <new>

#include "extract/temp_files.h"
#include "platform/console.h"

namespace vorn {

void StreamPool::setUp(const PoolSettings& settings, TempFiles* tempFiles) {
  used = 0;
  // A stream's size is held in 32 bits, and a share within a block of 2^32
  // would let one wrap: no stream may grow that large before it moves on.
  share = settings.share < kMaxShare ? settings.share : kMaxShare;
  capacity = settings.capacity;
  bytes = capacity ? new (std::nothrow) uint8_t[capacity] : nullptr;
  if (!bytes) capacity = 0;
  temps = tempFiles;
  spill = kNoFile;
  spillRefused = share == 0;
  spilled = 0;
  lostFrom = ~uint64_t{0};
  staged = 0;
  readStart = 0;
  readLength = 0;
}

void StreamPool::release() {
  delete[] bytes;
  bytes = nullptr;
  capacity = used = 0;
  if (spill != kNoFile) closeFileHandle(spill);
  spill = kNoFile;
}

uint32_t StreamPool::room() const {
  uint32_t left = capacity - used;
  return left < share ? left : share;
}

bool StreamPool::spillReady(const char* base) {
  if (spillRefused) return false;  // none could be made, or a write failed
  if (spill != kNoFile) return true;
  spill = temps->createScratch();
  if (spill != kNoFile) return true;
  spillRefused = true;
  reportNote("cannot make a scratch file in %s: %s; every stream goes to a temporary file", base,
             lastErrorText());
  return false;
}

bool StreamPool::flushStaging(const char* base) {
  if (staged == 0) return true;
  // At its offset, as every read and write of the scratch file is: reads
  // come between the writes.
  if (writeFileAt(spill, staging, staged, spilled) == Outcome::kDone) {
    spilled += staged;
    staged = 0;
    return true;
  }
  reportLoss("cannot write the scratch file in %s: %s; the data of the streams in it is lost", base,
             lastErrorText());
  lostFrom = spilled;
  spillRefused = true;
  staged = 0;
  return false;
}

bool StreamPool::copySpilled(uint64_t offset, uint32_t size, FileHandle out) {
  while (size > 0) {
    if (offset >= spilled) {  // still staged
      uint32_t at = static_cast<uint32_t>(offset - spilled);
      return writeFile(out, staging + at, size) == Outcome::kDone;
    }
    if (offset < readStart || offset >= readStart + readLength) {
      uint64_t left = spilled - offset;
      size_t want = left < kBlockSize ? static_cast<size_t>(left) : kBlockSize;
      size_t got = readFileAt(spill, readBlock, want, offset);
      if (got == 0 || got == kReadFailed) return false;
      readStart = offset;
      readLength = static_cast<uint32_t>(got);
    }
    uint32_t at = static_cast<uint32_t>(offset - readStart);
    uint32_t n = readLength - at;
    if (n > size) n = size;
    if (writeFile(out, readBlock + at, n) != Outcome::kDone) return false;
    offset += n;
    size -= n;
  }
  return true;
}

}  // namespace vorn
