#include "extract/staging/stream_ledger.h"

#include <gtest/gtest.h>

#include "platform/scratch_dir_test_util.h"

namespace vorn {
namespace {

StreamLedger ledger;

struct Scratch {
  DirectoryStream* dir;
  int made;
};

FileHandle makeScratch(void* context) {
  Scratch* scratch = static_cast<Scratch*>(context);
  ++scratch->made;
  CreateResult result;
  return createScratchFileIn(scratch->dir, "ledger-pages", &result);
}

void fill(uint32_t streams, StreamLedger& l = ledger) {
  for (uint32_t s = 0; s < streams; ++s) {
    StreamEntry* e = l.add();
    ASSERT_NE(e, nullptr) << s;
    EXPECT_EQ(e->place, StreamPlace::kLost);  // placed nowhere yet
    e->place = s % 3 == 0 ? StreamPlace::kTempFile : StreamPlace::kMemory;
    if (e->place == StreamPlace::kTempFile)
      e->temp.number = s * 7;
    else
      e->memory.offset = s * 7;
    e->cut = s % 65536 == 65535;
  }
}

// The value `fill` gave the entry, read from the field of its place.
uint32_t valueOf(const StreamEntry* e) {
  return e->place == StreamPlace::kTempFile ? e->temp.number : e->memory.offset;
}

void check(uint32_t s, StreamLedger& l = ledger) {
  const StreamEntry* e = l.at(s);
  ASSERT_NE(e, nullptr) << s;
  EXPECT_EQ(valueOf(e), s * 7) << s;
  EXPECT_EQ(e->cut, s % 65536 == 65535) << s;
  EXPECT_EQ(e->place, s % 3 == 0 ? StreamPlace::kTempFile : StreamPlace::kMemory) << s;
}

using Ledger = testing::ScratchDirTest;

TEST_F(Ledger, EveryStreamKeepsItsOwnEntryInMemoryAndInItsScratchFile) {
  // More streams than the pages that stay in memory hold: with a scratch
  // file the others go there and come back, without one they stay.
  const uint32_t kStreams = 1200000;
  DirectoryStream* here = openDirectory(dir.c_str());
  ASSERT_NE(here, nullptr);
  Scratch scratch{here, 0};
  for (bool paged : {true, false}) {
    for (int round = 0; round < 2; ++round) {  // and again after a reset
      scratch.made = 0;
      if (paged)
        ledger.reset(&makeScratch, &scratch);
      else
        ledger.reset();
      fill(kStreams);
      EXPECT_EQ(ledger.count(), kStreams);
      EXPECT_EQ(scratch.made, paged ? 1 : 0);
      for (uint32_t s = 0; s < kStreams; s += 997) check(s);  // in order, as the replay reads
      for (uint32_t s : {kStreams - 1, 0u, 600000u, 16383u, 16384u, 1u}) check(s);  // and not
      ledger.at(5)->memory.offset = 12345;  // a change to a page that goes out and comes back
      for (uint32_t s = 100000; s < kStreams; s += 16384) check(s);
      EXPECT_EQ(ledger.at(5)->memory.offset, 12345u);
      EXPECT_EQ(ledger.at(kStreams), nullptr);
    }
  }
  ledger.reset();
  EXPECT_EQ(ledger.count(), 0u);
  EXPECT_EQ(ledger.at(0), nullptr);
  closeDirectory(here);
}

FileHandle noScratch(void* context) {
  ++static_cast<Scratch*>(context)->made;
  return kNoFile;
}

TEST(LedgerWithoutScratch, PagesStayInMemoryWhenNoScratchFileCanBeMade) {
  // A full disk: the pages past the resident ones cannot go out, so they
  // stay, and every stream keeps its entry.
  const uint32_t kStreams = 1200000;
  StreamLedger fresh;  // no frames left from another test
  Scratch scratch{nullptr, 0};
  fresh.reset(&noScratch, &scratch);
  fill(kStreams, fresh);
  EXPECT_EQ(fresh.count(), kStreams);
  EXPECT_GT(scratch.made, 0);
  for (uint32_t s = 0; s < kStreams; s += 997) check(s, fresh);
  for (uint32_t s : {kStreams - 1, 0u, 600000u, 16383u, 16384u, 1u}) check(s, fresh);
}

}  // namespace
}  // namespace vorn
