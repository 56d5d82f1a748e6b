/*
 * Checks the varint writer against fixed byte strings and the reader against the same bytes cut
 * into small windows. A small coroutine, VarintReader, runs readVarint until its input ends and
 * records the values and whether the end fell inside a varint. The tests drive this one shared
 * reader and then inspect its fields. The last test builds its own values around each power of two
 * up to 32 bits.
 */
#include "format/varint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "coro/stage_driver_test_util.h"
#include "coro/window_ops.h"

namespace vorn {
namespace {

using testing::Bytes;
using testing::DriveOptions;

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

// Reads varints until the input ends; `cut` tells whether it ended inside
// one.
struct VarintReader : Coroutine {
  std::vector<uint32_t> values;
  bool cut;
  void run() {
    // One reader serves all the tests, so results of an earlier run must be cleared here.
    values.clear();
    cut = false;
    for (;;) {
      // Waiting for input between varints tells a clean end from a cut one: an end seen here
      // returns with cut still false, while one inside readVarint sets it.
      if (!awaitInput(&input())) return;
      uint32_t value;
      if (!readVarint(&input(), &value)) {
        cut = true;
        return;
      }
      values.push_back(value);
    }
  }
};

VarintReader reader;

TEST(Varint, ExamplesBothWays) {
  for (const VarintExample& e : kExamples) {
    uint8_t out[kMaxVarintBytes + 1] = {};
    uint32_t n = encodeVarint(e.value, out);
    EXPECT_EQ(Bytes(out, out + n), e.bytes) << e.value;
  }
  // All examples in a row, read back through windows of every small size.
  Bytes all;
  std::vector<uint32_t> values;
  for (const VarintExample& e : kExamples) {
    all.insert(all.end(), e.bytes.begin(), e.bytes.end());
    values.push_back(e.value);
  }
  for (uint32_t size = 1; size <= 7; ++size) {
    testing::drive(&reader, all, DriveOptions{{size}});
    EXPECT_EQ(reader.values, values) << "windows of " << size;
    EXPECT_FALSE(reader.cut);
  }
}

TEST(Varint, InputEndingBeforeTheLastGroupIsACut) {
  for (const VarintExample& e : kExamples) {
    // One-byte examples skip this loop, since they have no proper non-empty beginning.
    for (size_t cut = 1; cut < e.bytes.size(); ++cut) {
      testing::drive(&reader, Bytes(e.bytes.begin(), e.bytes.begin() + cut), DriveOptions{{1}});
      EXPECT_TRUE(reader.cut) << e.value << " cut " << cut;
      EXPECT_TRUE(reader.values.empty());
    }
  }
}

TEST(Varint, LongerThanFiveBytesKeepsTheLow32Bits) {
  // A writer never makes these, but a reader must take them whole.
  testing::drive(&reader, {0x81, 0x80, 0x80, 0x80, 0x90, 0x80, 0x01, 0x05});
  EXPECT_EQ(reader.values, (std::vector<uint32_t>{1, 5}));
}

TEST(Varint, SixtyFourBitValuesTakeUpToTenBytes) {
  const struct {
    uint64_t value;
    Bytes bytes;
  } kWide[] = {
      {uint64_t{1} << 32, {0x80, 0x80, 0x80, 0x80, 0x10}},
      {uint64_t{1} << 35, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {UINT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& e : kWide) {
    uint8_t out[kMaxVarint64Bytes + 1] = {};
    uint32_t n = encodeVarint(e.value, out);
    EXPECT_EQ(Bytes(out, out + n), e.bytes) << e.value;
  }
}

TEST(Varint, FewestBytesAndRoundTripAtEveryGroupEdge) {
  Bytes all;
  std::vector<uint32_t> values;
  for (uint32_t bits = 0; bits <= 32; ++bits) {
    for (int64_t delta = -1; delta <= 1; ++delta) {
      // The sum is 64 bits wide because 2^32 and 2^32 + 1 occur; the next line drops them and
      // keeps 2^32 - 1.
      int64_t v = (int64_t{1} << bits) + delta;
      if (v < 0 || v > int64_t{UINT32_MAX}) continue;
      uint32_t value = static_cast<uint32_t>(v);
      uint8_t out[kMaxVarintBytes];
      uint32_t n = encodeVarint(value, out);
      // Counts the groups independently of the writer: 127 >> 7 is 0, so one byte, while 128 >> 7
      // is 1, so two. The bound of 5 keeps the shift at 28 or less.
      uint32_t needed = 1;
      while (needed < 5 && (value >> (7 * needed)) != 0) ++needed;
      EXPECT_EQ(n, needed) << value;
      // A zero last byte after others would mean that a shorter form existed.
      EXPECT_TRUE(n == 1 || out[n - 1] != 0) << value;
      all.insert(all.end(), out, out + n);
      values.push_back(value);
    }
  }
  testing::drive(&reader, all, DriveOptions{{3}});
  EXPECT_EQ(reader.values, values);
}

}  // namespace
}  // namespace vorn
