// One entry of the listing: parent's record number (varint), a type byte,
// and the entry's own name with its NUL. A record's own number is its
// 1-based position in the listing and is not stored.
#ifndef VORN_FORMAT_LISTING_RECORD_H
#define VORN_FORMAT_LISTING_RECORD_H

#include <cstddef>
#include <cstdint>

namespace vorn {

struct ListingRecord {
  uint32_t parentNumber;
  uint8_t type;      // kRecordDirectory or kRecordFile
  const char* name;  // one path component
};

// Room for a record's varint and type byte.
constexpr uint32_t kMaxRecordHeadBytes = 6;

// Writes the record's varint parent number and its type byte into `out`
// (kMaxRecordHeadBytes of room); returns their count. The name with its
// NUL follows them.
uint32_t writeRecordHead(uint32_t parentNumber, uint8_t type, uint8_t* out);

// Bytes `writeListingRecord` produces for `record`.
size_t listingRecordSize(const ListingRecord& record);

// Writes the record into `out`, which has room for listingRecordSize bytes;
// returns that size.
size_t writeListingRecord(const ListingRecord& record, uint8_t* out);

// Parses one record from [data, data + size). Returns the bytes used, or 0
// when the record is not complete (no NUL, or the varint runs out). The
// name points into `data`.
size_t parseListingRecord(const uint8_t* data, size_t size, ListingRecord* record);

}  // namespace vorn

#endif
