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
//  - A failed write is reported, but for want of room (that is counted
//    where each stream's data would have gone: `failure` keeps the
//    reason); the bytes it held are not kept, and nothing is appended any
//    more. `intact` tells whether a range was kept.
//  - `copyTo` hands a range, from the file or from what is still staged,
//    to the writer of a file; `giveBack` drops everything from an offset
//    on, staged or written (a stream that moved to a file of its own), and
//    the next byte appended goes there. Given a reader of its own, a
//    caller reads through that reader's block and touches nothing of the
//    scratch file's state: once nothing more is appended (`finish`),
//    several threads may do so at once, each with its own reader, and the
//    bytes below `end` never change.
//  - `discard` says that a range will never be read again (its stream is
//    placed, kept elsewhere or lost for good). The file's room is given
//    back (file_holes.h punchHole) in whole blocks of its hole size, each
//    block once every byte in it is discarded (streams share the blocks at
//    their edges), the start of the file in steps of kScratchRoomStep.
//    Discarding runs on the main thread, and a range that some thread may
//    still read is never discarded. Where holes cannot be punched, nothing
//    is given back and nothing changes.
//  - `discardOwnBlocks` gives back at once, on any thread, the blocks that
//    hold bytes of one range alone, once that range will never be read
//    again; `discard` still comes for it. `sharedBytesOf` is what of a
//    range lies outside such blocks: what stays taken until `discard`.
#ifndef VORN_EXTRACT_STAGING_SCRATCH_FILE_H
#define VORN_EXTRACT_STAGING_SCRATCH_FILE_H

#include <atomic>
#include <cstdint>

#include "coro/window_ops.h"
#include "extract/staging/sparse_writer.h"
#include "extract/staging/temp_files.h"
#include "platform/files.h"
#include "report/reporter.h"

namespace vorn {

// The discarded start of the scratch file is given back in steps of this
// much at least: one call for many small streams.
constexpr uint64_t kScratchRoomStep = uint64_t{1} << 20;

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
  // After the last append: what is staged is written, and what lies past
  // the end (bytes given back) is cut off.
  void finish();

  bool intact(uint64_t offset, uint32_t size) const { return offset + size <= lostFrom_; }
  // The errno value of the write that failed; 0 while none has.
  int failure() const { return failure_; }
  // kFailed when a read or the write fails. `reader` null: the scratch
  // file's own.
  Outcome copyTo(uint64_t offset, uint32_t size, SparseWriter* out,
                 ScratchReader* reader = nullptr);

  void discard(uint64_t offset, uint32_t size);
  void discardOwnBlocks(uint64_t offset, uint32_t size);
  uint32_t sharedBytesOf(uint64_t offset, uint32_t size) const;
  // For inspection: the file, whether its room is given back, and the
  // blocks it is given back in (0 until the file is made).
  FileHandle handle() const { return file_; }
  bool givesRoomBack() const { return punching_.load(std::memory_order_relaxed); }
  uint32_t holeSize() const { return holeSize_; }

 private:
  struct Range {
    uint64_t from;
    uint64_t to;
  };
  // Discarded ranges past the first byte still wanted: streams are
  // discarded in the order of their offsets but for failures, so a few
  // suffice. One that finds no room is forgotten (its edge blocks stay).
  static constexpr uint32_t kDiscardedRanges = 32;

  Outcome writeStaged();
  void giveRoomBack(uint64_t first, uint64_t last);

  TempFiles* temps_;
  const char* base_;
  Reporter* reporter_;
  FileHandle file_ = kNoFile;
  bool refused_;
  uint64_t written_;    // bytes written to the file
  uint64_t highWater_;  // the file's length: past `written_` after a giveBack
  uint64_t lostFrom_;   // the first offset whose byte was not kept
  int failure_;
  std::atomic<bool> punching_;  // holes can be punched here (read by writers)
  uint32_t holeSize_;           // set when the file is made
  uint64_t discardedTo_;        // every byte below is discarded
  uint64_t backTo_;             // ... and every block below given back
  Range discarded_[kDiscardedRanges];
  uint32_t discardedCount_;
  uint32_t staged_;
  uint8_t staging_[kBlockSize];
  uint8_t readBlock_[kBlockSize];  // the main thread's reads
  ScratchReader reader_;           // through `readBlock_`
};

}  // namespace vorn

#endif
