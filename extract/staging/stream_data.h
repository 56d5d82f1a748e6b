// Where one data stream of an extraction waits, as the listing phase
// finds it (stream_store.h says how it got there), and the writing of a
// stream that waits in the pool to a file of its own: all that a thread
// placing a file needs of the store, without the store.
#ifndef VORN_EXTRACT_STAGING_STREAM_DATA_H
#define VORN_EXTRACT_STAGING_STREAM_DATA_H

#include <cstdint>

#include "extract/staging/scratch_file.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/results.h"

namespace vorn {

// Where one stream's data is, as the listing phase finds it.
struct StreamData {
  enum Kind {
    kNoStream,     // no such stream (the archive holds no data for it)
    kLost,         // nothing of it was kept
    kScratchLost,  // it was in the scratch file, and a write there failed
    kMemory,       // `bytes`, `size`
    kScratch,      // `scratch`, `scratchOffset`, `size`
    kTempFile,     // temp.`tempNumber` in `tempDir`, the file of `fileIndex`
    kSettled,      // its record has been dealt with already
  };
  Kind kind;
  bool cut;          // only the start of its data was kept
  bool cutToReport;  // ... and that is still to be said
  bool writeFailed;  // kLost: a write to its temporary file failed
  bool noRoom;       // kLost, kScratchLost: for want of room on the disk
  uint32_t size;
  const uint8_t* bytes;
  ScratchFile* scratch;
  uint64_t scratchOffset;
  DirectoryStream* tempDir;
  uint32_t tempNumber;
  uint64_t fileIndex;
  // kScratch: a reader of the caller's own to read the scratch file
  // through (a writer thread's); null: the scratch file's.
  ScratchReader* reader;

  // No data and no cut: it needs no file (a crafted archive can hold
  // millions of them in a few bytes).
  bool empty() const {
    return (kind == kMemory || kind == kScratch || kind == kScratchLost) && size == 0 && !cut;
  }
};

// What became of the data of a file that reaches no final path.
struct KeptData {
  enum Fate {
    kUnasked,   // nothing to say (listing: nothing is ever kept)
    kNoStream,  // the archive holds no data for it
    kLost,      // it could not be kept (reported)
    kStays,     // it stays in temp.`number`
    kEmpty,     // it has no data: no file is kept, and nothing is lost but the name
  };
  Fate fate;
  uint32_t number;
  // kStays: its data was cut, and the keeper reports that now, naming
  // temp.`number`.
  bool cutToReport;
};

// Writes the data of a stream that waits in the pool (kMemory, kScratch)
// to `out`, a file created empty for it, leaving holes for its zero blocks
// (sparse_writer.h); kFailed with errno on failure (EIO for data the
// scratch file lost).
Outcome writeStreamData(const StreamData& data, FileHandle out);

// Pool data placed at its final path for good: the blocks of the scratch
// file that hold its bytes alone are given back at once, on the thread
// that placed it (scratch_file.h discardOwnBlocks); those it shares follow
// when the store settles it.
void givePlacedDataBack(const StreamData& data);
// What of a placing's data stays taken in the scratch file until the
// store settles it, once givePlacedDataBack has come.
uint32_t scratchHeldBy(const StreamData& data);

}  // namespace vorn

#endif
