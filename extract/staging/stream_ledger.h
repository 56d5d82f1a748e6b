// One entry per data stream: where its data is and whether it reached
// there whole. Only the stream store (stream_store.h) reads and writes
// the entries; the ledger keeps them, exact for any number of streams,
// counted from 0 in archive order.
#ifndef VORN_EXTRACT_STAGING_STREAM_LEDGER_H
#define VORN_EXTRACT_STAGING_STREAM_LEDGER_H

#include <cstdint>

#include "platform/files.h"

namespace vorn {

enum class StreamPlace : uint8_t {
  kMemory,    // waits in the pool's memory: `memory`
  kScratch,   // waits in the scratch file: `scratch`
  kTempFile,  // waits in a temporary file of its own: `temp`
  kLost,      // nothing of it was kept (no file could be made for it)
  kPlaced,    // its record has taken it; the data is where the record put it
  kKept,      // it stays in the temporary file `temp` for good
};

struct InMemory {
  uint32_t offset;
  uint32_t size;
};
struct InScratch {
  uint64_t offset;
  uint32_t size;
};
struct InTempFile {
  uint64_t fileIndex;  // identity of the file in the base's file system
  uint32_t number;     // base/temp.%08X
};

struct StreamEntry {
  union {  // by `place`
    InMemory memory;
    InScratch scratch;
    InTempFile temp;
  };
  StreamPlace place;
  // Only the start of its data was kept: the data section ended inside
  // it, or a write failed.
  bool cut;
  // Cut by the end of the data while it waited in the pool: reported where
  // its data comes to rest, naming that file.
  bool cutToReport;
  // kLost: a write to its temporary file failed (and the file is gone).
  bool writeFailed;
  // Its data found no room on the disk; counted once, in the one message
  // that says how many.
  bool noRoom;
};

// Pages of entries live in memory up to a bound; past it, the pages least
// recently used go to a scratch file of the run's own (when the owner gave
// the means to make one), so that an archive of millions of tiny streams
// needs no more memory than one of a few.
class StreamLedger {
 public:
  StreamLedger() = default;
  StreamLedger(const StreamLedger&) = delete;
  StreamLedger& operator=(const StreamLedger&) = delete;
  ~StreamLedger();

  // Forgets every stream. `makeScratch` gives a scratch file for the pages
  // past the ones that stay in memory (kNoFile when none can be had);
  // without it, every page stays in memory.
  using ScratchMaker = FileHandle (*)(void* context);
  void reset(ScratchMaker makeScratch = nullptr, void* context = nullptr);
  // Adds the next stream, placed nowhere yet (kLost until it is placed);
  // null when neither memory nor the scratch file can take it (the reason
  // is in lastErrorText). The pointer stays valid until the next `add` or
  // `at`.
  StreamEntry* add();
  uint32_t count() const { return count_; }
  // Null for a number past the last stream, or when its page cannot be
  // read back. Valid until the next `add` or `at`.
  StreamEntry* at(uint32_t stream);

 private:
  static constexpr uint32_t kPageBits = 14;  // 16,384 entries (384 KiB) a page
  static constexpr uint32_t kPageSize = 1u << kPageBits;
  static constexpr uint32_t kResidentPages = 32;  // 12 MiB, 524,288 streams
  struct Frame {
    StreamEntry* entries;
    uint32_t page;  // which page it holds
    uint64_t used;  // when it was last used
    bool dirty;
  };

  static constexpr uint32_t kNoPage = 0xFFFFFFFFu;
  static constexpr uint32_t kNoFrame = 0xFFFFFFFFu;

  Frame* frameFor(uint32_t page, bool fresh);
  bool notePage(uint32_t page);
  Frame* newFrame();
  bool writeBack(Frame* frame);

  Frame* frames_ = nullptr;
  uint32_t framesMade_ = 0;
  uint32_t frameSlots_ = 0;
  // For each page, the frame that holds it (kNoFrame: in the scratch file).
  uint32_t* frameOfPage_ = nullptr;
  uint32_t pageSlots_ = 0;
  uint64_t clock_ = 0;
  uint32_t count_ = 0;
  ScratchMaker makeScratch_ = nullptr;
  void* scratchContext_ = nullptr;
  FileHandle scratch_ = kNoFile;
};

}  // namespace vorn

#endif
