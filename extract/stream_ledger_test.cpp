#include "extract/stream_ledger.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

StreamLedger ledger;  // too large for the stack

TEST(StreamLedger, MarksAreExactWithinCapacity) {
  ledger.reset();
  ledger.markCut(0);
  ledger.markLost(7);
  ledger.markCut(kLedgerCapacity - 1);
  for (uint32_t s : {0u, 7u, 8u, kLedgerCapacity - 1, kLedgerCapacity - 2}) {
    EXPECT_EQ(ledger.isCut(s), s == 0 || s == kLedgerCapacity - 1) << s;
    EXPECT_EQ(ledger.isLost(s), s == 7) << s;
  }
  EXPECT_FALSE(ledger.isCut(kLedgerCapacity));
  ledger.reset();
  EXPECT_FALSE(ledger.isCut(0));
  EXPECT_FALSE(ledger.isLost(7));
}

TEST(StreamLedger, PastCapacityAMarkCoversEveryLaterStream) {
  ledger.reset();
  ledger.markLost(kLedgerCapacity + 10);
  ledger.markLost(kLedgerCapacity + 20);
  EXPECT_FALSE(ledger.isLost(kLedgerCapacity + 9));
  EXPECT_TRUE(ledger.isLost(kLedgerCapacity + 10));
  EXPECT_TRUE(ledger.isLost(kLedgerCapacity + 15));
  EXPECT_TRUE(ledger.isLost(0xFFFFFFFFu));
  EXPECT_FALSE(ledger.isCut(kLedgerCapacity + 15));
}

}  // namespace
}  // namespace vorn
