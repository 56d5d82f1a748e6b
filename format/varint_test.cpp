#include "format/varint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "format/archive_format.h"
#include "format/listing_record.h"

namespace vorn {
namespace {

using Bytes = std::vector<uint8_t>;

struct VarintExample {
  uint32_t value;
  Bytes bytes;
};

const VarintExample kExamples[] = {
    {0, {0x00}},
    {1, {0x01}},
    {127, {0x7F}},
    {128, {0x80, 0x01}},
    {300, {0xAC, 0x02}},
    {16383, {0xFF, 0x7F}},
    {16384, {0x80, 0x80, 0x01}},
    {4294967295u, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
};

TEST(Varint, ExamplesBothWays) {
  for (const VarintExample& e : kExamples) {
    uint8_t out[kMaxVarintBytes + 1] = {};
    uint32_t n = encodeVarint(e.value, out);
    EXPECT_EQ(Bytes(out, out + n), e.bytes) << e.value;
    uint32_t value = 12345;
    EXPECT_EQ(decodeVarint(e.bytes.data(), e.bytes.size(), &value), e.bytes.size());
    EXPECT_EQ(value, e.value);
    // Cut short anywhere before the last group: incomplete.
    for (size_t cut = 0; cut < e.bytes.size(); ++cut)
      EXPECT_EQ(decodeVarint(e.bytes.data(), cut, &value), 0u) << e.value << " cut " << cut;
  }
}

TEST(Varint, FewestBytesAndRoundTripAtEveryGroupEdge) {
  for (uint32_t bits = 0; bits <= 32; ++bits) {
    for (int64_t delta = -1; delta <= 1; ++delta) {
      int64_t v = (int64_t{1} << bits) + delta;
      if (v < 0 || v > int64_t{UINT32_MAX}) continue;
      uint32_t value = static_cast<uint32_t>(v);
      uint8_t out[kMaxVarintBytes];
      uint32_t n = encodeVarint(value, out);
      uint32_t needed = 1;
      while (needed < 5 && (value >> (7 * needed)) != 0) ++needed;
      EXPECT_EQ(n, needed) << value;
      EXPECT_TRUE(n == 1 || out[n - 1] != 0) << value;
      uint32_t back = 0;
      EXPECT_EQ(decodeVarint(out, n, &back), n);
      EXPECT_EQ(back, value);
    }
  }
}

Bytes writeRecords(const std::vector<ListingRecord>& records) {
  Bytes bytes;
  for (const ListingRecord& r : records) {
    Bytes one(listingRecordSize(r));
    EXPECT_EQ(writeListingRecord(r, one.data()), one.size());
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

TEST(ListingRecord, WorkedExampleListingBytesAndParseBack) {
  const std::vector<ListingRecord> records = {
      {0, kRecordFile, "a.txt"}, {0, kRecordDirectory, "d"}, {2, kRecordFile, "b"}};
  Bytes bytes = writeRecords(records);
  const Bytes expected = {0x00, 0x46, 0x61, 0x2E, 0x74, 0x78, 0x74, 0x00,
                          0x00, 0x44, 0x64, 0x00, 0x02, 0x46, 0x62, 0x00};
  EXPECT_EQ(bytes, expected);
  size_t at = 0;
  for (const ListingRecord& want : records) {
    ListingRecord got{};
    size_t n = parseListingRecord(bytes.data() + at, bytes.size() - at, &got);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(got.parentNumber, want.parentNumber);
    EXPECT_EQ(got.type, want.type);
    EXPECT_STREQ(got.name, want.name);
    at += n;
  }
  EXPECT_EQ(at, bytes.size());
}

TEST(ListingRecord, RoundTripAndIncompleteAtEveryCut) {
  const std::vector<ListingRecord> records = {
      {128, kRecordDirectory, "long parent"},
      {300, kRecordFile, "\xC3\xA9t\xC3\xA9.txt"},
      {4294967295u, kRecordFile, "x"},
  };
  for (const ListingRecord& r : records) {
    Bytes bytes = writeRecords({r});
    ListingRecord got{};
    ASSERT_EQ(parseListingRecord(bytes.data(), bytes.size(), &got), bytes.size());
    EXPECT_EQ(got.parentNumber, r.parentNumber);
    EXPECT_EQ(got.type, r.type);
    EXPECT_STREQ(got.name, r.name);
    for (size_t cut = 0; cut < bytes.size(); ++cut)
      EXPECT_EQ(parseListingRecord(bytes.data(), cut, &got), 0u) << r.name << " cut " << cut;
  }
}

}  // namespace
}  // namespace vorn
