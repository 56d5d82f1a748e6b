#include "extract/identity_table.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

FileIdentity id(uint64_t device, uint64_t index) {
  return FileIdentity{device, index, true};
}

TEST(IdentityTable, FindsWhatWasSetAndNothingElse) {
  IdentityTable table;
  uint64_t value = 0;
  EXPECT_FALSE(table.find(id(1, 1), &value));
  // Many indexes of one device, and the same indexes on a second one.
  for (uint64_t i = 0; i < 100000; ++i) ASSERT_TRUE(table.set(id(7, i * 3), i));
  for (uint64_t i = 0; i < 1000; ++i) ASSERT_TRUE(table.set(id(8, i * 3), i + 1000000));
  EXPECT_EQ(table.size(), 101000u);
  for (uint64_t i = 0; i < 100000; ++i) {
    ASSERT_TRUE(table.find(id(7, i * 3), &value)) << i;
    ASSERT_EQ(value, i);
    ASSERT_FALSE(table.find(id(7, i * 3 + 1), &value)) << i;
  }
  ASSERT_TRUE(table.find(id(8, 30), &value));
  EXPECT_EQ(value, 1000010u);
  EXPECT_FALSE(table.find(id(9, 30), &value));
  // Set again: the latest value; invalid identities are never recorded.
  EXPECT_TRUE(table.set(id(7, 3), 42));
  ASSERT_TRUE(table.find(id(7, 3), &value));
  EXPECT_EQ(value, 42u);
  EXPECT_FALSE(table.set(FileIdentity{7, 5, false}, 1));
  EXPECT_FALSE(table.find(FileIdentity{7, 3, false}, &value));
  EXPECT_EQ(table.size(), 101000u);
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.find(id(7, 3), &value));
}

TEST(IdentityTable, TheKeyThatMixesToZeroIsKeptToo) {
  IdentityTable table;
  // Device 0, index 0 mixes to the key that marks free slots.
  ASSERT_TRUE(table.set(id(0, 0), 5));
  ASSERT_TRUE(table.set(id(0, 1), 6));
  uint64_t value = 0;
  ASSERT_TRUE(table.find(id(0, 0), &value));
  EXPECT_EQ(value, 5u);
  ASSERT_TRUE(table.find(id(0, 1), &value));
  EXPECT_EQ(value, 6u);
  EXPECT_EQ(table.size(), 2u);
}

}  // namespace
}  // namespace vorn
