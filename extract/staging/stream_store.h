// The data streams of an extraction, from the moment the splitter cuts
// them until their records take them: the one owner of where each
// stream's data waits (its entry in the ledger, the pool's memory, the
// scratch file, the temporary files).
//
// The listing follows all the data, so a stream's final name is not known
// while it is decoded. A small stream waits in memory, and once that is
// full in the scratch file (scratch_file.h), and is written straight to
// its final path when its record is replayed: that saves a temporary file
// and a rename for each. A stream larger than its share goes to a
// temporary file of its own in the base (temp.%08X, claimed exclusively;
// temp_files.h) and is renamed, as its data is worth more than the rename.
//
// What callers may rely on:
//  - The data phase hands the streams in as a StreamSink. Every stream
//    gets its number and an entry, also one whose data cannot be kept (its
//    bytes are then dropped), so that the k-th stream keeps pairing with
//    the k-th file record. Every failure to keep data is reported when it
//    happens. A cut is reported at once for a stream in a temporary file;
//    for one that waits in the pool, `take` and `keep` hand the duty on, to
//    be done where its data comes to rest.
//  - The listing phase asks: `take` says where stream k's data is, to
//    write it to its final path (writeStreamData) or to rename its
//    temporary file; `keep` gives it a temporary file of its own if it has
//    none yet and says which; `settle` records what became of it;
//    `makeWayFor` moves a temporary file of this run that holds data,
//    pending or kept for good, off a name that a top-level entry is about
//    to take (an entry of the archive always gets its name), and says
//    where kept data went, since a message has named it already.
//  - Messages name the temporary files as base/temp.%08X, and the
//    verbose lines of the replay name them the same way.
#ifndef VORN_EXTRACT_STAGING_STREAM_STORE_H
#define VORN_EXTRACT_STAGING_STREAM_STORE_H

#include <cstdint>

#include "coro/window_ops.h"
#include "extract/staging/pool_settings.h"
#include "extract/staging/scratch_file.h"
#include "extract/staging/sparse_writer.h"
#include "extract/staging/stream_ledger.h"
#include "extract/staging/stream_sink.h"
#include "extract/staging/temp_files.h"
#include "extract/staging/temp_name.h"
#include "format/archive_format.h"
#include "platform/directories.h"
#include "report/reporter.h"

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
  uint32_t size;
  const uint8_t* bytes;
  ScratchFile* scratch;
  uint64_t scratchOffset;
  DirectoryStream* tempDir;
  uint32_t tempNumber;
  uint64_t fileIndex;
  // kScratch: a block of kBlockSize bytes of the caller's own to read the
  // scratch file through (a writer thread's); null: the scratch file's.
  uint8_t* readBlock;

  // No data and no cut: it needs no file (a crafted archive can hold
  // millions of them in a few bytes).
  bool empty() const {
    return (kind == kMemory || kind == kScratch || kind == kScratchLost) && size == 0 && !cut;
  }
};

// Writes the data of a stream that waits in the pool (kMemory, kScratch)
// to `out`, a file created empty for it, leaving holes for its zero blocks
// (sparse_writer.h); kFailed with errno on failure (EIO for data the
// scratch file lost).
Outcome writeStreamData(const StreamData& data, FileHandle out);

struct KeptStream {
  enum Result {
    kKept,      // its data is in temp.`number`
    kNoStream,  // no such stream
    kNotKept,   // nothing was kept of it, or it could not be written (reported)
  };
  Result result;
  uint32_t number;
  bool cutToReport;  // the caller reports the cut now, naming temp.`number`
};

enum class Settled { kPlaced, kKept, kLost };

// What `makeWayFor` did.
struct ClearedWay {
  enum Result {
    kClear,      // nothing of ours stands there now, or only the entry's own data
    kMovedKept,  // kept data moved from temp.`from` to temp.`to`
    kFailed,     // a temporary file of ours could not be moved (reported)
  };
  Result result;
  uint32_t from;
  uint32_t to;
};

class StreamStore final : public StreamSink {
 public:
  // `base` (shorter than kPathBufferSize - 1 - kTempNameLength) is the
  // text of `baseDir`, shown in messages. The memory is taken at once but
  // only touched as streams fill it; with none to be had, every stream
  // goes to the scratch file or a file of its own.
  void setUp(const PoolSettings& settings, DirectoryStream* baseDir, const char* base,
             Reporter* reporter);
  void release();
  // Where its messages go from now on (the listing phase's ordered words).
  void reportTo(Reporter* reporter) { reporter_ = reporter; }

  // The data phase (StreamSink).
  void begin() override;
  SinkSpace space() override;
  void append(uint32_t count) override;
  void markCut() override;
  void end() override;
  void finish() override;

  // The listing phase.
  uint32_t count() const { return ledger_.count(); }
  StreamData take(uint32_t stream);
  KeptStream keep(uint32_t stream);
  void settle(uint32_t stream, Settled how);
  // Before a top-level entry takes `name`: every temporary file of ours
  // with data that stands there (by that name or another that reaches it)
  // goes to a free name, but for the one of `ownStream`, which its own
  // rename lands there (a number past the streams for a directory).
  ClearedWay makeWayFor(const char* name, uint32_t ownStream);

  // For inspection.
  uint32_t memoryInUse() const { return used_; }
  const TempFiles& temporaryFiles() const { return temps_; }

 private:
  // Where the bytes of the stream being cut go.
  enum class Writing : uint8_t { kMemory, kScratch, kFileOnFirstByte, kFile, kNowhere };

  static FileHandle makePagesScratch(void* store);
  uint32_t room() const;
  StreamData dataOf(const StreamEntry& entry);
  void moveToScratch();
  void moveToFile();
  bool copyFromScratch();
  void writeBlock(uint32_t count);
  ClearedWay moveOff(uint32_t number, uint32_t ownStream, const FileIdentity* seen);

  StreamLedger ledger_;
  TempFiles temps_;
  ScratchFile scratch_;
  TempPath paths_;
  char base_[kPathBufferSize];
  DirectoryStream* baseDir_;
  Reporter* reporter_;

  // The pool's memory.
  uint8_t* memory_ = nullptr;
  uint32_t capacity_;
  uint32_t share_;
  uint32_t used_;

  // The stream being cut.
  StreamEntry* entry_;  // null when the ledger could take no more
  uint32_t stream_;
  Writing writing_;
  uint8_t* memoryStart_;
  uint32_t memoryFilled_;
  uint64_t scratchStart_;
  FileHandle file_ = kNoFile;
  SparseWriter fileWriter_;  // writes `file_`
  bool cut_;
  bool outOfEntries_;
  uint8_t fileBlock_[kBlockSize];  // a stream in a file of its own is decoded here
};

}  // namespace vorn

#endif
