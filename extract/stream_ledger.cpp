#include "extract/stream_ledger.h"

#include <cstring>

namespace vorn {

constexpr uint32_t kNoStream = 0xFFFFFFFFu;

void StreamLedger::reset() {
  count = 0;
  cutFrom = kNoStream;
  lostFrom = kNoStream;
  std::memset(cutBits, 0, sizeof cutBits);
  std::memset(lostBits, 0, sizeof lostBits);
}

static void mark(uint8_t* bits, uint32_t* from, uint32_t stream) {
  if (stream < kLedgerCapacity)
    bits[stream / 8] = static_cast<uint8_t>(bits[stream / 8] | (1u << (stream % 8)));
  else if (stream < *from)
    *from = stream;
}

static bool marked(const uint8_t* bits, uint32_t from, uint32_t stream) {
  if (stream < kLedgerCapacity) return (bits[stream / 8] >> (stream % 8)) & 1u;
  return stream >= from;
}

void StreamLedger::markCut(uint32_t stream) {
  mark(cutBits, &cutFrom, stream);
}
void StreamLedger::markLost(uint32_t stream) {
  mark(lostBits, &lostFrom, stream);
}
bool StreamLedger::isCut(uint32_t stream) const {
  return marked(cutBits, cutFrom, stream);
}
bool StreamLedger::isLost(uint32_t stream) const {
  return marked(lostBits, lostFrom, stream);
}

}  // namespace vorn
