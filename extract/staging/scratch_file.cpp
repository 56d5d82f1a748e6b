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
  lostFrom_ = ~uint64_t{0};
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
  if (file_ != kNoFile) return true;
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
    if (stagingFull() && !flush()) return false;
  }
  return true;
}

void ScratchFile::giveBack(uint64_t from) {
  staged_ = from >= written_ ? static_cast<uint32_t>(from - written_) : 0;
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
