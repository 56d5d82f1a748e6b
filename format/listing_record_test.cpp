/*
 * Checks the record coding byte for byte and in round trips through two small coroutines, one
 * writing a list of records and one reading until its input ends. Both are shared by the tests:
 * write() loads the writer's list before driving it, and the reader's results stay in its fields
 * until the next drive, so they must be checked before then.
 */
#include "format/listing_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "coro/stage_driver_test_util.h"
#include "coro/window_ops.h"
#include "format/archive_format.h"

namespace vorn {
namespace {

using testing::Bytes;
using testing::DriveOptions;

struct Record {
  uint32_t parent;
  uint8_t type;
  std::string name;
  bool operator==(const Record& o) const {
    return parent == o.parent && type == o.type && name == o.name;
  }
};

// Writes `records` into its output window, as the scanner does.
struct RecordWriter : Coroutine {
  std::vector<Record> records;
  uint64_t bytes;
  void run() {
    // Reset here because the same writer is driven again and again.
    bytes = 0;
    for (const Record& r : records)
      bytes += writeListingRecord(&output(), r.parent, r.type, r.name.c_str());
  }
};

// Reads records until the input ends, as the replay does.
struct RecordReader : Coroutine {
  ListingRecord record;
  std::vector<Record> records;
  std::vector<bool> tooLong;
  bool truncated;
  void run() {
    records.clear();
    tooLong.clear();
    truncated = false;
    for (;;) {
      // Waiting here tells a clean end from a cut record: input that ends before a record's first
      // byte finishes with truncated still false.
      if (!awaitInput(&input())) return;
      if (readListingRecord(&input(), &record) == RecordRead::kTruncated) {
        truncated = true;
        return;
      }
      // The string stops at the first NUL, so this ties nameLength to the terminator's place, for
      // shortened names too.
      EXPECT_EQ(record.nameLength, std::string(record.name).size());
      records.push_back({record.parentNumber, record.type, record.name});
      tooLong.push_back(record.nameTooLong);
    }
  }
};

RecordWriter writer;
RecordReader reader;

Bytes write(const std::vector<Record>& records, const DriveOptions& options = {}) {
  writer.records = records;
  Bytes out = testing::drive(&writer, {}, options).output();
  EXPECT_EQ(writer.bytes, out.size());
  return out;
}

const std::vector<Record> kWorkedExample = {
    {0, kRecordFile, "a.txt"}, {0, kRecordDirectory, "d"}, {2, kRecordFile, "b"}};

TEST(ListingRecord, WorkedExampleBytesInAnyWindowCuts) {
  // The records take 8, 4 and 4 bytes; the last one's parent is 02 because "d" is the second
  // record, counting from 1.
  const Bytes expected = {0x00, 0x46, 0x61, 0x2E, 0x74, 0x78, 0x74, 0x00,
                          0x00, 0x44, 0x64, 0x00, 0x02, 0x46, 0x62, 0x00};
  for (uint32_t size : {1u, 2u, 5u, 65536u}) {
    EXPECT_EQ(write(kWorkedExample, DriveOptions{{}, {size}}), expected) << size;
    testing::drive(&reader, expected, DriveOptions{{size}});
    EXPECT_EQ(reader.records, kWorkedExample) << size;
    EXPECT_FALSE(reader.truncated);
  }
}

TEST(ListingRecord, ParentNumbersTakeTheVarintExamples) {
  // For 300, the low seven bits are 0x2C, which with the continuation bit gives AC; then 300 >> 7
  // gives 02.
  const std::vector<std::pair<uint32_t, Bytes>> kVarints = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16384, {0x80, 0x80, 0x01}},
      {4294967295u, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const auto& v : kVarints) {
    Bytes expected = v.second;
    expected.insert(expected.end(), {'F', 'n', 0});
    EXPECT_EQ(write({{v.first, kRecordFile, "n"}}), expected) << v.first;
    // One-byte windows cut the input between the bytes of every multi-byte varint.
    testing::drive(&reader, expected, DriveOptions{{1}});
    EXPECT_EQ(reader.records, (std::vector<Record>{{v.first, kRecordFile, "n"}}));
  }
}

TEST(ListingRecord, EveryCutInsideARecordIsTruncated) {
  const std::vector<Record> records = {
      {128, kRecordDirectory, "long parent"},
      {300, kRecordFile, "\xC3\xA9t\xC3\xA9.txt"},
      {4294967295u, 'X', "x"},
  };
  Bytes bytes = write(records);
  testing::drive(&reader, bytes, DriveOptions{{3}});
  EXPECT_EQ(reader.records, records);
  EXPECT_FALSE(reader.truncated);
  size_t boundary = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    size_t size = write({records[k]}).size();
    // The cut starts at 1, since 0 would end cleanly between records, and stops short of size,
    // which would complete record k; the k records before it must still come out.
    for (size_t cut = 1; cut < size; ++cut) {
      testing::drive(&reader, Bytes(bytes.begin(), bytes.begin() + boundary + cut),
                     DriveOptions{{2}});
      EXPECT_TRUE(reader.truncated) << "record " << k << " cut " << cut;
      EXPECT_EQ(reader.records.size(), k);
    }
    boundary += size;
  }
}

TEST(ListingRecord, NameWithoutNulInThePathBufferIsTakenWhole) {
  std::string longest(kMaxPathLength, 'a');
  // Overshoots the buffer by 10 bytes, so the reader has to skip the rest to find the next record.
  std::string tooLong(kPathBufferSize + 10, 'b');
  Bytes bytes = write({{0, kRecordFile, longest}, {0, kRecordFile, tooLong}, {1, 'D', "next"}});
  testing::drive(&reader, bytes, DriveOptions{{1000}});
  ASSERT_EQ(reader.records.size(), 3u);
  EXPECT_EQ(reader.records[0].name, longest);
  EXPECT_EQ(reader.tooLong, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(reader.records[1].name, tooLong.substr(0, kMaxPathLength));
  EXPECT_EQ(reader.records[2], (Record{1, 'D', "next"}));  // the next record is found in place
}

}  // namespace
}  // namespace vorn
