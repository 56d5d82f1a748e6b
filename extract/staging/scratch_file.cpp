#include "extract/staging/scratch_file.h"

#include <cerrno>
#include <cstring>

#include "platform/file_holes.h"

namespace vorn {

namespace {

uint64_t alignDown(uint64_t offset, uint64_t size) {
  return offset & ~(size - 1);
}

uint64_t alignUp(uint64_t offset, uint64_t size) {
  return alignDown(offset + size - 1, size);
}

}  // namespace

void ScratchFile::setUp(TempFiles* temps, const char* base, Reporter* reporter, bool refused) {
  temps_ = temps;
  base_ = base;
  reporter_ = reporter;
  file_ = kNoFile;
  refused_ = refused;
  written_ = 0;
  highWater_ = 0;
  lostFrom_ = ~uint64_t{0};
  failure_ = 0;
  punching_ = false;
  holeSize_ = 0;
  discardedTo_ = 0;
  backTo_ = 0;
  discardedCount_ = 0;
  staged_ = 0;
  reader_ = ScratchReader{readBlock_, 0, 0};
}

void ScratchFile::release() {
  if (file_ != kNoFile) closeFileHandle(file_);
  file_ = kNoFile;
}

bool ScratchFile::ready() {
  if (refused_) return false;  // none could be made, or a write failed
  if (file_ != kNoFile) return true;
  file_ = temps_->createScratch();
  if (file_ != kNoFile) {
    // Its room is given back as its streams are placed, where the file can
    // have holes (Windows: once it is marked sparse).
    holeSize_ = holeSizeOf(file_);
    punching_ = allowHoles(file_) == Outcome::kDone;
    return true;
  }
  refused_ = true;
  reporter_->note("cannot make a scratch file in %s: %s; every stream goes to a temporary file",
                  base_, lastErrorText());
  return false;
}

bool ScratchFile::flush() {
  if (staged_ == 0) return true;
  if (writeStaged() == Outcome::kDone) {
    written_ += staged_;
    staged_ = 0;
    if (written_ > highWater_) highWater_ = written_;
    return true;
  }
  failure_ = errno;
  if (noRoomIn(failure_) == NoRoom::kNo)
    reporter_->loss(
        "cannot write the scratch file in %s: %s; the data of the streams in it is lost", base_,
        errorText(failure_));
  lostFrom_ = written_;
  refused_ = true;
  staged_ = 0;
  return false;
}

// What is staged, at its offset, as every read and write of the file is:
// reads come between the writes. A unit of kSmallestHole zeros past all
// that was ever written is left as a hole, which reads as zeros: small
// files with blocks of zeros take no more room here than at their paths.
// The last unit is written all the same, so that the file's length covers
// every byte staged.
Outcome ScratchFile::writeStaged() {
  const uint64_t start = written_;
  const uint64_t stop = start + staged_;
  uint64_t from = start;  // the first byte not yet written
  uint64_t unit = alignUp(start > highWater_ ? start : highWater_, kSmallestHole);
  for (; unit + kSmallestHole < stop; unit += kSmallestHole) {
    if (!allZero(staging_ + (unit - start), kSmallestHole)) continue;
    if (unit > from && writeFileAt(file_, staging_ + (from - start),
                                   static_cast<size_t>(unit - from), from) != Outcome::kDone)
      return Outcome::kFailed;
    from = unit + kSmallestHole;
  }
  return writeFileAt(file_, staging_ + (from - start), static_cast<size_t>(stop - from), from);
}

bool ScratchFile::append(const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    uint32_t n = room() < count ? room() : count;
    std::memcpy(staging_ + staged_, bytes, n);
    staged_ += n;
    bytes += n;
    count -= n;
    // Flushed as soon as it is full, so the next round finds room; without any, n would be 0 and
    // the loop would not end.
    if (stagingFull() && !flush()) return false;
  }
  return true;
}

void ScratchFile::giveBack(uint64_t from) {
  if (from >= written_) {
    staged_ = static_cast<uint32_t>(from - written_);
    return;
  }
  // The bytes written from there on are the next streams' to overwrite:
  // nothing reads them again, and what the main thread's reader holds of
  // them goes.
  written_ = from;
  staged_ = 0;
  if (reader_.start + reader_.length > from) reader_.length = 0;
}

void ScratchFile::finish() {
  if (file_ == kNoFile) return;
  flush();
  if (highWater_ > written_ && setFileLength(file_, written_) == Outcome::kDone)
    highWater_ = written_;
}

void ScratchFile::discard(uint64_t offset, uint32_t size) {
  if (!punching_.load(std::memory_order_relaxed)) return;
  uint64_t from = offset > discardedTo_ ? offset : discardedTo_;
  uint64_t to = offset + size;
  if (from >= to) return;
  // The discarded range it joins: the ranges it touches merge with it
  // (they touch no other, or they would have merged before).
  uint64_t low = from;
  uint64_t high = to;
  uint32_t kept = 0;
  for (uint32_t k = 0; k < discardedCount_; ++k) {
    const Range range = discarded_[k];
    if (range.to < low || range.from > high) {
      discarded_[kept++] = range;
      continue;
    }
    if (range.from < low) low = range.from;
    if (range.to > high) high = range.to;
  }
  discardedCount_ = kept;
  if (low > discardedTo_) {
    if (discardedCount_ < kDiscardedRanges) discarded_[discardedCount_++] = Range{low, high};
    // The blocks wholly inside it that the bytes discarded now reach into:
    // the others were given back before, or still hold wanted bytes.
    uint64_t first = alignDown(from, holeSize_);
    if (first < low) first = alignUp(low, holeSize_);
    uint64_t last = alignUp(to, holeSize_);
    if (last > high) last = alignDown(high, holeSize_);
    giveRoomBack(first, last);
    return;
  }
  // The start of the file: the blocks below the first byte still wanted.
  discardedTo_ = high;
  uint64_t last = alignDown(discardedTo_, holeSize_);
  if (last >= backTo_ + kScratchRoomStep) {
    giveRoomBack(backTo_, last);
    backTo_ = last;
  }
}

void ScratchFile::giveRoomBack(uint64_t first, uint64_t last) {
  if (first >= last || !punching_.load(std::memory_order_relaxed)) return;
  if (punchHole(file_, first, last - first) != Outcome::kDone)
    punching_.store(false, std::memory_order_relaxed);  // this file system keeps what it has
}

void ScratchFile::discardOwnBlocks(uint64_t offset, uint32_t size) {
  if (holeSize_ == 0) return;  // no file
  giveRoomBack(alignUp(offset, holeSize_), alignDown(offset + size, holeSize_));
}

uint32_t ScratchFile::sharedBytesOf(uint64_t offset, uint32_t size) const {
  if (holeSize_ == 0) return size;
  uint64_t first = alignUp(offset, holeSize_);
  uint64_t last = alignDown(offset + size, holeSize_);
  return first < last ? static_cast<uint32_t>(size - (last - first)) : size;
}

// Bytes still staged come from the staging block; the rest through the
// reader's block, read a whole block at a time where the file has one.
Outcome ScratchFile::copyTo(uint64_t offset, uint32_t size, SparseWriter* out,
                            ScratchReader* reader) {
  if (!reader) reader = &reader_;
  while (size > 0) {
    if (offset >= written_) {
      uint32_t at = static_cast<uint32_t>(offset - written_);
      return out->write(staging_ + at, size);
    }
    if (offset < reader->start || offset >= reader->start + reader->length) {
      uint64_t left = written_ - offset;
      size_t want = left < kBlockSize ? static_cast<size_t>(left) : kBlockSize;
      size_t got = readFileAt(file_, reader->block, want, offset);
      if (got == 0 || got == kReadFailed) return Outcome::kFailed;
      reader->start = offset;
      reader->length = static_cast<uint32_t>(got);
    }
    uint32_t at = static_cast<uint32_t>(offset - reader->start);
    uint32_t n = reader->length - at;
    if (n > size) n = size;
    if (out->write(reader->block + at, n) != Outcome::kDone) return Outcome::kFailed;
    offset += n;
    size -= n;
  }
  return Outcome::kDone;
}

}  // namespace vorn
