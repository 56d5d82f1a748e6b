#include "format/listing_record.h"

#include <cstring>

#include "format/varint.h"

namespace vorn {

size_t listingRecordSize(const ListingRecord& record) {
  uint8_t scratch[kMaxVarintBytes];
  return encodeVarint(record.parentNumber, scratch) + 1 + std::strlen(record.name) + 1;
}

static_assert(kMaxRecordHeadBytes == kMaxVarintBytes + 1, "varint and type byte");

uint32_t writeRecordHead(uint32_t parentNumber, uint8_t type, uint8_t* out) {
  uint32_t n = encodeVarint(parentNumber, out);
  out[n++] = type;
  return n;
}

size_t writeListingRecord(const ListingRecord& record, uint8_t* out) {
  size_t n = writeRecordHead(record.parentNumber, record.type, out);
  size_t nameSize = std::strlen(record.name) + 1;
  std::memcpy(out + n, record.name, nameSize);
  return n + nameSize;
}

size_t parseListingRecord(const uint8_t* data, size_t size, ListingRecord* record) {
  size_t n = decodeVarint(data, size, &record->parentNumber);
  if (n == 0 || n >= size) return 0;
  record->type = data[n++];
  const void* nul = std::memchr(data + n, 0, size - n);
  if (!nul) return 0;
  record->name = reinterpret_cast<const char*>(data + n);
  return static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) + 1;
}

}  // namespace vorn
