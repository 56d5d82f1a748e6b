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

#include "platform/files.h"
#include "platform/results.h"

namespace vorn {

enum class StreamPlace : uint8_t {
  kPool,      // `offsetOrTemp` and `size` locate it in the pool's memory
  kSpill,     // `fileIndex` (the offset) and `size` locate it in the scratch file
  kTempFile,  // in base/temp.%08X of `offsetOrTemp`; `fileIndex` identifies that file
  kLost,
  kTaken,  // its record has been handled; the data is where the record put it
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
