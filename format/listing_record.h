// One entry of the listing: the parent's record number (varint), a type
// byte, and the entry's own name with its NUL. A record's own number is its
// 1-based position in the listing and is not stored.
//
// What callers may rely on:
//  - Both operations run inside a stage's body and move bytes with
//    takeByte/putByte (coro/window_ops.h): they yield through the window
//    whenever it runs empty or full, so a window may be cut anywhere.
//  - The writer produces exactly the bytes the reader takes.
#ifndef VORN_FORMAT_LISTING_RECORD_H
#define VORN_FORMAT_LISTING_RECORD_H

#include <cstdint>

#include "coro/buffer_window.h"
#include "format/archive_format.h"

namespace vorn {

struct ListingRecord {
  uint32_t parentNumber;  // low 32 bits of the stored varint
  uint8_t type;           // kRecordDirectory, kRecordFile, or any other byte
  uint32_t nameLength;    // bytes before the NUL
  // No NUL within kPathBufferSize bytes: the name was taken up to its NUL
  // all the same, `name` holds its first kMaxPathLength bytes.
  bool nameTooLong;
  char name[kPathBufferSize];  // NUL-terminated
};

enum class RecordRead {
  kComplete,
  kTruncated,  // the input ended inside the record
};

// Takes one record from `in`.
RecordRead readListingRecord(BufferWindow* in, ListingRecord* record);

// Puts the record of an entry into `out`; returns the record's size.
uint32_t writeListingRecord(BufferWindow* out, uint32_t parentNumber, uint8_t type,
                            const char* name);

}  // namespace vorn

#endif
