// The scratch file of an extraction: where the streams that wait for their
// records go once the pool's memory is full. Nameless where the system
// allows and gone when the run ends (createScratchFileIn); one per run.
// Bytes are appended through a staging block and read back at their
// offsets, so that reads can come between the writes.
//
// What callers may rely on:
//  - `ready` makes the file on first use; false (noted once) when none can
//    be had, and after a write to it has failed; `refused` tells so
//    without trying.
//  - `end` is the offset the next appended byte gets. `space` and `room`
//    are the staging block's free part, where bytes are appended in place
//    (`appended` counts them); when `stagingFull`, `flush` must come
//    before more. `append` copies bytes in, flushing as the block fills.
//  - A failed write is reported; the bytes it held are not kept, and
//    nothing is appended any more. `intact` tells whether a range was kept.
//  - `copyTo` hands a range, from the file or from what is still staged,
//    to the writer of a file; `giveBack` drops what is staged from an
//    offset on. Given a reader of its own, a caller reads through that
//    reader's block and touches nothing of the scratch file's state: once
//    nothing more is appended, several threads may do so at once, each
//    with its own reader.
#ifndef VORN_EXTRACT_STAGING_SCRATCH_FILE_H
#define VORN_EXTRACT_STAGING_SCRATCH_FILE_H

#include <cstdint>

#include "coro/window_ops.h"
#include "extract/staging/sparse_writer.h"
#include "extract/staging/temp_files.h"
#include "platform/files.h"
#include "report/reporter.h"

namespace vorn {

// A block the scratch file is read through, and the bytes it holds, so
// that the small streams that follow one another in the file cost one
// read between them. One a thread: the scratch file has the main
// thread's, each writer thread its own.
struct ScratchReader {
  uint8_t* block;   // kBlockSize bytes
  uint64_t start;   // the offset of block[0] in the file
  uint32_t length;  // the bytes it holds; 0: none yet
};

class ScratchFile {
 public:
  // `refused`: never make one (the run keeps no stream in the pool). The
  // base's text is shown in messages.
  void setUp(TempFiles* temps, const char* base, Reporter* reporter, bool refused);
  void release();

  bool ready();
  bool refused() const { return refused_; }
  bool isOpen() const { return file_ != kNoFile; }

  uint64_t end() const { return written_ + staged_; }
  uint8_t* space() { return staging_ + staged_; }
  uint32_t room() const { return kBlockSize - staged_; }
  void appended(uint32_t count) { staged_ += count; }
  bool stagingFull() const { return staged_ == kBlockSize; }
  // False (reported, and the staged bytes are not kept) when the write fails.
  bool flush();
  // False when a flush on the way failed.
  bool append(const uint8_t* bytes, uint32_t count);
  void giveBack(uint64_t from);

  bool intact(uint64_t offset, uint32_t size) const { return offset + size <= lostFrom_; }
  // kFailed when a read or the write fails. `reader` null: the scratch
  // file's own.
  Outcome copyTo(uint64_t offset, uint32_t size, SparseWriter* out,
                 ScratchReader* reader = nullptr);

 private:
  TempFiles* temps_;
  const char* base_;
  Reporter* reporter_;
  FileHandle file_ = kNoFile;
  bool refused_;
  uint64_t written_;   // bytes written to the file
  uint64_t lostFrom_;  // the first offset whose byte was not kept
  uint32_t staged_;
  uint8_t staging_[kBlockSize];
  uint8_t readBlock_[kBlockSize];  // the main thread's reads
  ScratchReader reader_;           // through `readBlock_`
};

}  // namespace vorn

#endif
