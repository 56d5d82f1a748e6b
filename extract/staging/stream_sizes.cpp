/*
 * Packs each stream's size and cut mark into a varint in a chain of chunks, read back in the same
 * order. `begin` clears the measurement and `end` stores it through `add`. `reset` comes first: it
 * sets the reporter and rewinds both ends.
 */
#include "extract/staging/stream_sizes.h"

#include <new>

#include "format/varint.h"

namespace vorn {

StreamSizes::~StreamSizes() {
  while (first_) {
    Chunk* next = first_->next;
    delete first_;
    first_ = next;
  }
}

void StreamSizes::reset(Reporter* reporter) {
  reporter_ = reporter;
  outOfMemory_ = false;
  for (Chunk* c = first_; c; c = c->next) c->used = 0;
  last_ = first_;
  reading_ = first_;
  readAt_ = 0;
  count_ = read_ = 0;
}

bool StreamSizes::add(uint64_t size, bool cut) {
  // The size and the mark as one varint; a code never spans two chunks.
  uint8_t code[kMaxVarint64Bytes];
  // The mark is the low bit: 5 bytes, cut, gives 11, one byte; 100 bytes, whole, gives 200, stored
  // as 0xC8 0x01.
  uint32_t n = encodeVarint((size << 1) | (cut ? 1 : 0), code);
  if (!last_ || last_->used + n > kChunkSize) {
    // The chunks of an earlier listing are used again before new ones.
    Chunk* chunk = last_ ? last_->next : nullptr;
    if (!chunk) {
      chunk = new (std::nothrow) Chunk;
      if (!chunk) return false;
      chunk->next = nullptr;
      if (last_)
        last_->next = chunk;
      else
        first_ = reading_ = chunk;
    }
    chunk->used = 0;
    last_ = chunk;
  }
  for (uint32_t i = 0; i < n; ++i) last_->bytes[last_->used++] = code[i];
  ++count_;
  return true;
}

void StreamSizes::begin() {
  counted_ = 0;
  cut_ = false;
}

void StreamSizes::end() {
  // After one failure no stream is tried again, as a later one would take the missing one's place.
  if (outOfMemory_ || add(counted_, cut_)) return;
  outOfMemory_ = true;
  reporter_->loss("out of memory for the list of data streams; stream %u and later are not counted",
                  static_cast<unsigned>(count_));
}

bool StreamSizes::next(uint64_t* size, bool* cut) {
  if (read_ == count_) return false;
  // The count check ensures another code exists, so an exhausted chunk has a successor.
  while (readAt_ == reading_->used) {
    reading_ = reading_->next;
    readAt_ = 0;
  }
  uint64_t value = 0;
  for (uint32_t shift = 0;; shift += 7) {
    uint8_t b = reading_->bytes[readAt_++];
    value |= uint64_t{b & 0x7Fu} << shift;
    if (b < 0x80) break;
  }
  *size = value >> 1;
  *cut = value & 1;
  ++read_;
  return true;
}

}  // namespace vorn
