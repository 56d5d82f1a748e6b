/*
 * Moves listing records between byte windows and a fixed-size struct one byte at a time, so a
 * record may span several windows.
 */
#include "format/listing_record.h"

#include "coro/window_ops.h"
#include "format/varint.h"

namespace vorn {

RecordRead readListingRecord(BufferWindow* in, ListingRecord* record) {
  if (!readVarint(in, &record->parentNumber)) return RecordRead::kTruncated;
  int b = takeByte(in);
  if (b == kEndOfInput) return RecordRead::kTruncated;
  record->type = static_cast<uint8_t>(b);
  uint32_t n = 0;
  for (;;) {
    b = takeByte(in);
    if (b == kEndOfInput) return RecordRead::kTruncated;
    if (b == 0) break;
    // Bytes beyond the limit are dropped but still taken and counted, so the next record starts
    // right after this NUL.
    if (n < kMaxPathLength) record->name[n] = static_cast<char>(b);
    ++n;
  }
  record->nameTooLong = n > kMaxPathLength;
  record->nameLength = record->nameTooLong ? kMaxPathLength : n;
  record->name[record->nameLength] = '\0';
  return RecordRead::kComplete;
}

uint32_t writeListingRecord(BufferWindow* out, uint32_t parentNumber, uint8_t type,
                            const char* name) {
  uint8_t head[kMaxVarintBytes + 1];
  uint32_t size = encodeVarint(parentNumber, head);
  head[size++] = type;
  for (uint32_t i = 0; i < size; ++i) putByte(out, head[i]);
  // The NUL is put and counted before the test, so an empty name still takes one byte.
  for (const char* c = name;; ++c) {
    putByte(out, static_cast<uint8_t>(*c));
    ++size;
    if (*c == '\0') return size;
  }
}

}  // namespace vorn
