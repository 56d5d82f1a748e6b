#include "extract/stream_ledger.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

StreamLedger ledger;

TEST(StreamLedger, EveryStreamKeepsItsOwnEntryPastManyChunks) {
  // Three and a half chunks: the marks of one stream never spread to others.
  const uint32_t kStreams = 3 * 65536 + 32768;
  for (int round = 0; round < 2; ++round) {  // and again after a reset
    ledger.reset();
    for (uint32_t s = 0; s < kStreams; ++s) {
      StreamEntry* e = ledger.add();
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->place, StreamPlace::kLost);  // placed nowhere yet
      e->place = s % 3 == 0 ? StreamPlace::kTempFile : StreamPlace::kPool;
      e->offsetOrTemp = s * 7;
      e->cut = s % 65536 == 65535;
    }
    EXPECT_EQ(ledger.count(), kStreams);
    for (uint32_t s : {0u, 1u, 65535u, 65536u, 131071u, kStreams - 1}) {
      const StreamEntry* e = ledger.at(s);
      ASSERT_NE(e, nullptr) << s;
      EXPECT_EQ(e->offsetOrTemp, s * 7) << s;
      EXPECT_EQ(e->cut, s % 65536 == 65535) << s;
      EXPECT_EQ(e->place, s % 3 == 0 ? StreamPlace::kTempFile : StreamPlace::kPool) << s;
    }
    EXPECT_EQ(ledger.at(kStreams), nullptr);
  }
  ledger.reset();
  EXPECT_EQ(ledger.count(), 0u);
  EXPECT_EQ(ledger.at(0), nullptr);
}

}  // namespace
}  // namespace vorn
