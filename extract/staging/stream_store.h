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
//    happens, but one for want of room (a full disk, a quota used up): the
//    streams that lose their data so are only counted (`lostForRoom`,
//    `filesWithoutRoom`), for one message at the end. A temporary file
//    whose writing fails is removed: its stream's data is lost. A cut is
//    reported at once for a stream in a temporary file; for one that
//    waits in the pool, `locate` and `keep` hand the duty on, to be done
//    where its data comes to rest.
//  - The listing phase asks: `locate` says where stream k's data is, to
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
#include "extract/staging/stream_data.h"
#include "extract/staging/stream_ledger.h"
#include "extract/staging/stream_sink.h"
#include "extract/staging/temp_files.h"
#include "extract/staging/temp_name.h"
#include "format/archive_format.h"
#include "platform/directories.h"
#include "report/reporter.h"

namespace vorn {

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
  // text of `baseDir`, shown in messages; it stays valid for the run. The memory is taken at once
  // but only touched as streams fill it; with none to be had, every stream goes to the scratch file
  // or a file of its own.
  void setUp(const PoolSettings& settings, DirectoryStream* baseDir, const char* base,
             Reporter* reporter);
  void release();

  // The data phase (StreamSink).
  void begin() override;
  SinkSpace space() override;
  void append(uint32_t count) override;
  void markCut() override;
  void end() override;
  void finish() override;

  // The listing phase.
  uint32_t count() const { return ledger_.count(); }
  // Where stream k's data is now (a question: nothing changes).
  StreamData locate(uint32_t stream);
  KeptData keep(uint32_t stream);
  // What became of it: kPlaced, kKept or kLost.
  void settle(uint32_t stream, StreamPlace how);
  // Before a top-level entry takes `name`: every temporary file of ours
  // with data that stands there (by that name or another that reaches it)
  // goes to a free name, but for the one of `ownStream`, which its own
  // rename lands there (a number past the streams for a directory).
  ClearedWay makeWayFor(const char* name, uint32_t ownStream);

  // The data of stream k is lost for want of room (`reason`, noRoomIn):
  // counted once, whoever says so how often.
  void lostForRoom(uint32_t stream, int reason);
  // Stream k is not extracted at all (a partial extraction passes its
  // record by): its data is no file's, and no loss for want of room.
  void dropped(uint32_t stream);
  // The streams whose data found no room, and what the first one met.
  uint32_t filesWithoutRoom() const { return filesWithoutRoom_; }
  NoRoom roomShortage() const { return shortage_; }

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
  void leaveScratch(const StreamEntry& entry);
  void writeBlock(uint32_t count);
  void abandonFile(int reason);
  void markNoRoom(StreamEntry* entry, int reason);
  ClearedWay moveOff(uint32_t number, uint32_t ownStream, const FileIdentity* seen);

  StreamLedger ledger_;
  TempFiles temps_;
  ScratchFile scratch_;
  TempPath paths_;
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
  uint32_t filesWithoutRoom_;
  NoRoom shortage_;
  uint8_t fileBlock_[kBlockSize];  // a stream in a file of its own is decoded here
};

}  // namespace vorn

#endif
