// What the data phase knows about each data stream, for the listing
// replay: how many streams there were, where each one's data is now, and
// whether it reached there whole.
//
// A stream's data is in the pool (memory or its scratch file), in a
// temporary file of ours in the base directory, or lost (no file could be
// created for it). A stream
// is "cut" when only the start of its data was kept (the data section
// ended inside it, or a write failed). Streams are counted from 0 in
// archive order; the ledger is exact for any number of them.
#ifndef VORN_EXTRACT_STREAM_LEDGER_H
#define VORN_EXTRACT_STREAM_LEDGER_H

#include <cstdint>

namespace vorn {

enum class StreamPlace : uint8_t {
  kPool,      // `offsetOrTemp` and `size` locate it in the pool's memory
  kSpill,     // `fileIndex` (the offset) and `size` locate it in the scratch file
  kTempFile,  // in base/temp.%08X of `offsetOrTemp`; `fileIndex` identifies that file
  kLost,
  kTaken,    // its record has been handled; the data is where the record put it
  kCounted,  // listing only: nothing is kept, `fileIndex` holds its size
};

struct StreamEntry {
  uint32_t offsetOrTemp;  // pool offset, or temporary file number
  uint32_t size;          // bytes in the pool
  uint64_t fileIndex;     // identity of the temporary file in the base's file system
  StreamPlace place;
  bool cut;
  // Cut by the end of the data while it was in the pool: reported where
  // its data comes to rest, naming that file.
  bool cutUnreported;
};

class StreamLedger {
 public:
  StreamLedger() = default;
  StreamLedger(const StreamLedger&) = delete;
  StreamLedger& operator=(const StreamLedger&) = delete;
  ~StreamLedger();

  // Forgets every stream (memory is kept for the next extraction).
  void reset();
  // Adds the next stream, placed nowhere yet (kLost until it is placed);
  // null when memory has run out. The pointer stays valid until reset.
  StreamEntry* add();
  uint32_t count() const { return count_; }
  // Null for a number past the last stream.
  StreamEntry* at(uint32_t stream);
  const StreamEntry* at(uint32_t stream) const;

 private:
  static constexpr uint32_t kChunkBits = 16;  // 65,536 entries (1 MiB) a chunk
  static constexpr uint32_t kChunkSize = 1u << kChunkBits;
  StreamEntry** chunks_ = nullptr;
  uint32_t chunkSlots_ = 0;  // room in `chunks_`
  uint32_t chunksMade_ = 0;
  uint32_t count_ = 0;
};

}  // namespace vorn

#endif
