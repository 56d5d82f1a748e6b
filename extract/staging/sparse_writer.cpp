#include "extract/staging/sparse_writer.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file_holes.h"

namespace vorn {

namespace {

// The bytes are looked at in aligned units of the smallest hole: a unit
// that holds only zeros is held back (a run of them "pending"), and the
// run is settled when data or the end follows it: the whole hole-size
// blocks inside it stay unwritten, the zeros around them are written.
constexpr uint64_t kUnit = kSmallestHole;

// What zeros that must be on the disk are written from; never written to.
uint8_t zeroBlock[65536];

// A copied file is read in blocks of this size.
constexpr size_t kCopyBlock = 65536;

uint64_t alignDown(uint64_t offset, uint64_t size) {
  return offset & ~(size - 1);
}

uint64_t alignUp(uint64_t offset, uint64_t size) {
  return alignDown(offset + size - 1, size);
}

}  // namespace

// Ordinary data shows a non-zero byte in its first word, and the test
// stops there.
bool allZero(const uint8_t* bytes, size_t count) {
  uint64_t word;
  if (count >= sizeof word) {
    std::memcpy(&word, bytes, sizeof word);
    if (word != 0) return false;
  }
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    uint64_t any = 0;
    for (size_t k = 0; k < 64; k += sizeof word) {
      std::memcpy(&word, bytes + i + k, sizeof word);
      any |= word;
    }
    if (any != 0) return false;
  }
  for (; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

namespace {

// Whether no unit that begins in these bytes, the first at `first` in the
// file, can be all zeros: the usual case, which then is written whole.
bool noUnitStartsWithZeros(const uint8_t* bytes, size_t count, uint64_t first) {
  const uint64_t stop = first + count;
  for (uint64_t at = alignUp(first, kUnit); at < stop; at += kUnit) {
    const uint8_t* unit = bytes + (at - first);
    uint64_t word;
    if (stop - at < sizeof word) return !allZero(unit, static_cast<size_t>(stop - at));
    std::memcpy(&word, unit, sizeof word);
    if (word == 0) return false;
  }
  return true;
}

}  // namespace

void SparseWriter::start(FileHandle file) {
  start(file, 0);
}

void SparseWriter::start(FileHandle file, uint32_t holeSize) {
  file_ = file;
  end_ = 0;
  zerosFrom_ = 0;
  holeSize_ = holeSize;
  zerosPending_ = false;
  holes_ = Holes::kNotAsked;
}

uint32_t SparseWriter::holeSize() {
  if (holeSize_ == 0) holeSize_ = holeSizeOf(file_);
  return holeSize_;
}

bool SparseWriter::holesAllowed() {
  if (holes_ == Holes::kNotAsked)
    holes_ = allowHoles(file_) == Outcome::kDone ? Holes::kAllowed : Holes::kRefused;
  return holes_ == Holes::kAllowed;
}

Outcome SparseWriter::write(const uint8_t* bytes, size_t count) {
  const uint64_t first = end_;
  const uint64_t stop = first + count;
  if (!zerosPending_ && noUnitStartsWithZeros(bytes, count, first)) {
    end_ = stop;
    return count == 0 ? Outcome::kDone : writeData(bytes, count, first);
  }
  uint64_t at = first;
  uint64_t dataFrom = 0;  // the start of this call's bytes still to write
  bool inData = false;
  while (at < stop) {
    uint64_t next = alignDown(at, kUnit) + kUnit;
    if (next > stop) next = stop;
    const uint8_t* piece = bytes + (at - first);
    // A piece inside its unit goes on with that unit's start: pending
    // zeros, or data already written, after which it cannot be a hole.
    bool mayBeHole = zerosPending_ || alignDown(at, kUnit) == at;
    if (mayBeHole && allZero(piece, static_cast<size_t>(next - at))) {
      if (inData) {
        if (writeData(bytes + (dataFrom - first), static_cast<size_t>(at - dataFrom), dataFrom) !=
            Outcome::kDone)
          return Outcome::kFailed;
        inData = false;
      }
      if (!zerosPending_) {
        zerosPending_ = true;
        zerosFrom_ = at;
      }
    } else {
      if (zerosPending_ && endZeros(at) != Outcome::kDone) return Outcome::kFailed;
      if (!inData) {
        inData = true;
        dataFrom = at;
      }
    }
    at = next;
  }
  end_ = stop;
  if (inData)
    return writeData(bytes + (dataFrom - first), static_cast<size_t>(stop - dataFrom), dataFrom);
  return Outcome::kDone;
}

// Data follows the pending zeros at `dataAt`.
Outcome SparseWriter::endZeros(uint64_t dataAt) {
  zerosPending_ = false;
  const uint64_t size = holeSize();
  uint64_t holeFrom = alignUp(zerosFrom_, size);
  uint64_t holeTo = alignDown(dataAt, size);
  if (holeFrom >= holeTo || !holesAllowed()) return writeZeros(zerosFrom_, dataAt);
  if (writeZeros(zerosFrom_, holeFrom) != Outcome::kDone) return Outcome::kFailed;
  return writeZeros(holeTo, dataAt);
}

Outcome SparseWriter::finish() {
  if (!zerosPending_) return Outcome::kDone;
  zerosPending_ = false;
  // The last block may be short: nothing past the end takes room.
  uint64_t holeFrom = alignUp(zerosFrom_, holeSize());
  if (holeFrom >= end_ || !holesAllowed()) return writeZeros(zerosFrom_, end_);
  if (writeZeros(zerosFrom_, holeFrom) != Outcome::kDone) return Outcome::kFailed;
  return setFileLength(file_, end_);
}

Outcome SparseWriter::writeData(const uint8_t* bytes, size_t count, uint64_t at) {
  return writeFileAt(file_, bytes, count, at);
}

Outcome SparseWriter::writeZeros(uint64_t from, uint64_t to) {
  while (from < to) {
    uint64_t n = to - from < sizeof zeroBlock ? to - from : sizeof zeroBlock;
    if (writeFileAt(file_, zeroBlock, static_cast<size_t>(n), from) != Outcome::kDone)
      return Outcome::kFailed;
    from += n;
  }
  return Outcome::kDone;
}

Outcome copyFileData(FileHandle from, FileHandle to) {
  uint8_t* block = new (std::nothrow) uint8_t[kCopyBlock];
  if (!block) {
    errno = ENOMEM;
    return Outcome::kFailed;
  }
  SparseWriter writer;
  writer.start(to);
  Outcome result = Outcome::kDone;
  for (;;) {
    size_t n = readFile(from, block, kCopyBlock);
    if (n == 0) break;
    if (n == kReadFailed || writer.write(block, n) != Outcome::kDone) {
      result = Outcome::kFailed;
      break;
    }
  }
  delete[] block;
  return result == Outcome::kDone ? writer.finish() : Outcome::kFailed;
}

}  // namespace vorn
