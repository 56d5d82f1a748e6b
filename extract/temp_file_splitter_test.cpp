#include "extract/temp_file_splitter.h"

#include <gtest/gtest.h>

#include <string>

#include "coro/stage_driver_test_util.h"
#include "platform/scratch_dir_test_util.h"

namespace vorn {
namespace {

using testing::Bytes;
using testing::DriveOptions;

TempFileSplitter splitter;
StreamLedger ledger;

Bytes coded(const std::string& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(data[i]);
    if (i >= 3 && (c == 0xFE || c == 0xFF) && static_cast<uint8_t>(data[i - 3]) == 0x99 &&
        static_cast<uint8_t>(data[i - 2]) == 0x19 && static_cast<uint8_t>(data[i - 1]) == 0xD3)
      out.push_back(0xFE);
    out.push_back(c);
  }
  out.insert(out.end(), {0x99, 0x19, 0xD3, 0xFF});
  return out;
}

class Splitter : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ledger.reset();
  }

  void split(const Bytes& payload, const DriveOptions& options) {
    initCoroutine(&splitter);
    splitter.setUp(dir.c_str(), &ledger);
    testing::drive(&splitter, payload, options);
  }
};

TEST_F(Splitter, OneTemporaryFilePerStreamInAnyCuts) {
  const std::string data[] = {"hello", "", std::string("\x99\x19\xd3\xff\x99\x19\xd3", 7),
                              std::string(200000, 'x'), "11th"};
  Bytes payload;
  for (int k = 0; k < 11; ++k) {
    Bytes c = coded(data[k % 5]);
    payload.insert(payload.end(), c.begin(), c.end());
  }
  for (const DriveOptions& options : {DriveOptions{}, DriveOptions{{1}}, DriveOptions{{3, 4, 5}}}) {
    split(payload, options);
    EXPECT_EQ(ledger.count, 11u);
    EXPECT_EQ(read("temp.00000000"), data[0]);
    EXPECT_EQ(read("temp.00000001"), "");
    EXPECT_EQ(read("temp.00000002"), data[2]);
    EXPECT_EQ(read("temp.00000003"), data[3]);
    EXPECT_EQ(read("temp.00000009"), data[4]);
    EXPECT_EQ(read("temp.0000000A"), data[0]);
    EXPECT_EQ(read("temp.0000000B"), "<missing>");
    for (uint32_t k = 0; k < 11; ++k) EXPECT_FALSE(ledger.isCut(k) || ledger.isLost(k)) << k;
  }
}

TEST_F(Splitter, StreamCutByTheEndOfInputIsMarked) {
  Bytes payload = coded("whole");
  payload.insert(payload.end(), {'c', 'u', 't', 0x99, 0x19});
  split(payload, {{2}});
  EXPECT_EQ(ledger.count, 2u);
  EXPECT_FALSE(ledger.isCut(0));
  EXPECT_TRUE(ledger.isCut(1));
  EXPECT_EQ(read("temp.00000001"), std::string("cut\x99\x19"));
}

TEST_F(Splitter, StreamWithoutATemporaryFileKeepsItsNumber) {
  makeDir("temp.00000001");
  Bytes payload = coded("a");
  for (const char* s : {"b", "c"}) {
    Bytes c = coded(s);
    payload.insert(payload.end(), c.begin(), c.end());
  }
  split(payload, {});
  EXPECT_EQ(ledger.count, 3u);
  EXPECT_TRUE(ledger.isLost(1));
  EXPECT_FALSE(ledger.isLost(2));
  EXPECT_EQ(read("temp.00000000"), "a");
  EXPECT_EQ(read("temp.00000002"), "c");
}

TEST_F(Splitter, EmptyPayloadMakesNoFile) {
  split(Bytes(), {});
  EXPECT_EQ(ledger.count, 0u);
  EXPECT_EQ(read("temp.00000000"), "<missing>");
}

}  // namespace
}  // namespace vorn
