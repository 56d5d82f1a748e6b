// What the data phase knows about each data stream, for the listing replay:
// how many streams there were, and which of them did not reach their
// temporary file whole.
//
// A stream is "cut" when its temporary file holds only the start of its
// data (the data section ended inside it, or a write failed), and "lost"
// when no temporary file of ours holds it (the file could not be created).
// Streams are counted from 0 in archive order. The marks are exact for the
// first kLedgerCapacity streams; past that, a mark also covers every later
// stream, so nothing is ever taken for complete that was not.
#ifndef VORN_EXTRACT_STREAM_LEDGER_H
#define VORN_EXTRACT_STREAM_LEDGER_H

#include <cstdint>

namespace vorn {

constexpr uint32_t kLedgerCapacity = 1u << 19;

struct StreamLedger {
  uint32_t count;  // streams met so far
  uint32_t cutFrom;
  uint32_t lostFrom;
  uint8_t cutBits[kLedgerCapacity / 8];
  uint8_t lostBits[kLedgerCapacity / 8];

  void reset();
  void markCut(uint32_t stream);
  void markLost(uint32_t stream);
  bool isCut(uint32_t stream) const;
  bool isLost(uint32_t stream) const;
};

}  // namespace vorn

#endif
