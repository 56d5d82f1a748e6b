/*
 * Feeds hand-encoded listing bytes to a replay in a scratch directory and checks where each
 * stream's data ends up. A test writes one temporary file per stream, sets the ledger's count to
 * match, builds the listing and runs it. The replay and the ledger are globals shared by the
 * tests, so the ledger is reset before each test and the replay is set up again on each run.
 */
#include "extract/listing_replay.h"

#include <gtest/gtest.h>

#include <string>

#include "coro/stage_driver_test_util.h"
#include "platform/scratch_dir_test_util.h"

namespace vorn {
namespace {

using testing::Bytes;
using testing::DriveOptions;

ListingReplay replay;
StreamLedger ledger;

void addRecord(Bytes* out, uint32_t parent, char type, const std::string& name) {
  // The parent number goes out in groups of seven bits, lowest first, with the high bit set on
  // every byte but the last: 300 becomes 0xAC 0x02. The loop tests at its end so that parent 0
  // still takes one byte.
  do {
    uint8_t group = parent & 127;
    parent >>= 7;
    out->push_back(parent ? group | 128 : group);
  } while (parent);
  out->push_back(static_cast<uint8_t>(type));
  out->insert(out->end(), name.begin(), name.end());
  out->push_back(0);
}

class Replay : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ledger.reset();
  }

  void writeTemp(uint32_t k, const std::string& data) {
    char name[32];
    std::snprintf(name, sizeof name, "temp.%08X", k);
    write(name, data);
  }

  void run(const Bytes& listing, const DriveOptions& options) {
    initCoroutine(&replay);
    replay.setUp(dir.c_str(), &ledger);
    testing::drive(&replay, listing, options);
  }
};

TEST_F(Replay, RebuildsTheTreeInAnyWindowCuts) {
  Bytes listing;
  addRecord(&listing, 0, 'D', "a");    // 1
  addRecord(&listing, 1, 'D', "c");    // 2
  addRecord(&listing, 2, 'F', "y");    // 3, stream 0
  addRecord(&listing, 1, 'F', "z");    // 4, stream 1
  // Parent 0 closes both "a" and "c"; record 4, with parent 1, had closed only "c".
  addRecord(&listing, 0, 'D', "e1");   // 5
  addRecord(&listing, 0, 'D', "e2");   // 6
  addRecord(&listing, 6, 'F', "w");    // 7, stream 2
  addRecord(&listing, 0, 'F', "top");  // 8, stream 3
  for (const DriveOptions& options : {DriveOptions{}, DriveOptions{{1}}, DriveOptions{{2, 3}}}) {
    // The previous pass left its finished tree behind, which could hide a failure in this one.
    clear();
    for (uint32_t k = 0; k < 4; ++k) writeTemp(k, "data " + std::to_string(k));
    ledger.count = 4;
    run(listing, options);
    EXPECT_EQ(read("a/c/y"), "data 0");
    EXPECT_EQ(read("a/z"), "data 1");
    EXPECT_EQ(read("e2/w"), "data 2");
    EXPECT_EQ(read("top"), "data 3");
    EXPECT_EQ(read("e1/w"), "<missing>");
    EXPECT_EQ(read("temp.00000000"), "<missing>");
    EXPECT_EQ(replay.fileCounter, 4u);
    EXPECT_EQ(replay.recordCounter, 8u);
  }
}

TEST_F(Replay, EndsInsideARecordWithoutUsingTheCutName) {
  writeTemp(0, "x");
  ledger.count = 1;
  Bytes listing;
  addRecord(&listing, 0, 'F', "whole-name");
  // The counter rises only once a whole record has been read, so it stays at 0 and the temporary
  // file keeps its name.
  listing.pop_back();  // no NUL
  run(listing, {{1}});
  EXPECT_EQ(replay.recordCounter, 0u);
  EXPECT_EQ(read("temp.00000000"), "x");
  EXPECT_EQ(read("whole-name"), "<missing>");
}

}  // namespace
}  // namespace vorn
