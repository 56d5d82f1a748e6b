/*
 * Gathers the data of many streams in one scratch file, made at the first call of ready. append
 * fills a staging buffer that flush writes at offset written_, so bytes below written_ are in the
 * file and later ones still in staging. copyTo and copyThrough read by offset across that border.
 * Once creating or writing the file has failed, ready returns false.
 */
#include "extract/staging/scratch_file.h"

#include <cstring>

namespace vorn {

void ScratchFile::setUp(TempFiles* temps, const char* base, Reporter* reporter, bool refused) {
  temps_ = temps;
  base_ = base;
  reporter_ = reporter;
  file_ = kNoFile;
  refused_ = refused;
  written_ = 0;
  // The highest offset, as nothing is lost yet; flush lowers it to where a failed write began.
  lostFrom_ = ~uint64_t{0};
  staged_ = 0;
  readStart_ = 0;
  readLength_ = 0;
}

void ScratchFile::release() {
  if (file_ != kNoFile) closeFileHandle(file_);
  file_ = kNoFile;
}

bool ScratchFile::ready() {
  if (refused_) return false;  // none could be made, or a write failed
  if (file_ != kNoFile) return true;
  file_ = temps_->createScratch();
  if (file_ != kNoFile) return true;
  // Later calls now end at the first line, so the note is said once.
  refused_ = true;
  reporter_->note("cannot make a scratch file in %s: %s; every stream goes to a temporary file",
                  base_, lastErrorText());
  return false;
}

bool ScratchFile::flush() {
  if (staged_ == 0) return true;
  // At its offset, as every read and write of the file is: reads come
  // between the writes.
  if (writeFileAt(file_, staging_, staged_, written_) == Outcome::kDone) {
    written_ += staged_;
    staged_ = 0;
    return true;
  }
  reporter_->loss("cannot write the scratch file in %s: %s; the data of the streams in it is lost",
                  base_, lastErrorText());
  // From here on all is gone: the staged bytes are dropped below.
  lostFrom_ = written_;
  refused_ = true;
  staged_ = 0;
  return false;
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
  // With written_ at 100 and `from` at 130, 30 staged bytes remain. A `from` below written_
  // empties staging, while bytes already in the file keep their place.
  staged_ = from >= written_ ? static_cast<uint32_t>(from - written_) : 0;
}

Outcome ScratchFile::copyTo(uint64_t offset, uint32_t size, SparseWriter* out, uint8_t* ownBlock) {
  if (ownBlock) return copyThrough(offset, size, out, ownBlock);
  while (size > 0) {
    if (offset >= written_) {  // still staged
      uint32_t at = static_cast<uint32_t>(offset - written_);
      // From written_ on the rest lies in staging in one piece, so a single write ends the copy.
      return out->write(staging_ + at, size);
    }
    if (offset < readStart_ || offset >= readStart_ + readLength_) {
      uint64_t left = written_ - offset;
      // Reads up to a whole block, even beyond `size`, so that the streams that follow can be
      // served from readBlock_.
      size_t want = left < kBlockSize ? static_cast<size_t>(left) : kBlockSize;
      size_t got = readFileAt(file_, readBlock_, want, offset);
      // A short read is enough, as the loop goes on from there; 0 bytes would bring no progress
      // and count as failure.
      if (got == 0 || got == kReadFailed) return Outcome::kFailed;
      readStart_ = offset;
      readLength_ = static_cast<uint32_t>(got);
    }
    uint32_t at = static_cast<uint32_t>(offset - readStart_);
    uint32_t n = readLength_ - at;
    if (n > size) n = size;
    if (out->write(readBlock_ + at, n) != Outcome::kDone) return Outcome::kFailed;
    offset += n;
    size -= n;
  }
  return Outcome::kDone;
}

// Every block read at its offset into the caller's block; no cache.
Outcome ScratchFile::copyThrough(uint64_t offset, uint32_t size, SparseWriter* out,
                                 uint8_t* block) const {
  while (size > 0) {
    if (offset >= written_) {
      uint32_t at = static_cast<uint32_t>(offset - written_);
      return out->write(staging_ + at, size);
    }
    uint64_t left = written_ - offset;
    size_t want = left < kBlockSize ? static_cast<size_t>(left) : kBlockSize;
    // Nothing is kept for a later call, so no more than the stream's own bytes are read.
    if (want > size) want = size;
    size_t got = readFileAt(file_, block, want, offset);
    if (got == 0 || got == kReadFailed) return Outcome::kFailed;
    if (out->write(block, got) != Outcome::kDone) return Outcome::kFailed;
    offset += got;
    size -= static_cast<uint32_t>(got);
  }
  return Outcome::kDone;
}

}  // namespace vorn
