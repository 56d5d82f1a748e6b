/*
 * Keeps stream entries in equal chunks reached through a table of pointers, so growing copies
 * pointers and never moves an entry. `reset` only zeroes the count; the chunks stay for the next
 * run and are freed by the destructor.
 */
#include "extract/stream_ledger.h"

#include <cstring>
#include <new>

namespace vorn {

StreamLedger::~StreamLedger() {
  for (uint32_t i = 0; i < chunksMade_; ++i) delete[] chunks_[i];
  delete[] chunks_;
}

void StreamLedger::reset() {
  count_ = 0;
}

StreamEntry* StreamLedger::add() {
  if (count_ == 0xFFFFFFFFu) return nullptr;
  uint32_t chunk = count_ >> kChunkBits;
  // Holds only when the count reaches a chunk not yet made; after a `reset` the old chunks are
  // filled again first.
  if (chunk == chunksMade_) {
    if (chunk == chunkSlots_) {
      uint32_t slots = chunkSlots_ ? chunkSlots_ * 2 : 16;
      StreamEntry** grown = new (std::nothrow) StreamEntry*[slots];
      if (!grown) return nullptr;
      if (chunksMade_) std::memcpy(grown, chunks_, chunksMade_ * sizeof *chunks_);
      delete[] chunks_;
      chunks_ = grown;
      chunkSlots_ = slots;
    }
    chunks_[chunk] = new (std::nothrow) StreamEntry[kChunkSize];
    // Neither counter has moved yet, so a failed `add` leaves the ledger as it was.
    if (!chunks_[chunk]) return nullptr;
    ++chunksMade_;
  }
  StreamEntry* entry = &chunks_[chunk][count_ & (kChunkSize - 1)];
  *entry = StreamEntry{0, 0, 0, StreamPlace::kLost, false, false};
  ++count_;
  return entry;
}

StreamEntry* StreamLedger::at(uint32_t stream) {
  if (stream >= count_) return nullptr;
  return &chunks_[stream >> kChunkBits][stream & (kChunkSize - 1)];
}

const StreamEntry* StreamLedger::at(uint32_t stream) const {
  return const_cast<StreamLedger*>(this)->at(stream);
}

}  // namespace vorn
