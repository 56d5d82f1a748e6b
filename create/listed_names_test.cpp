#include "create/listed_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vorn {
namespace {

// The order the archive promises: memcmp of the bytes, a name before every
// longer name that begins with it.
bool byteOrder(const std::string& a, const std::string& b) {
  int c = std::memcmp(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
  return c != 0 ? c < 0 : a.size() < b.size();
}

class ListedNamesTest : public ::testing::Test {
 protected:
  void TearDown() override { releaseNames(&names); }

  void add(const std::string& name, EntryKind kind = kEntryOther, uint64_t index = 0) {
    DirectoryEntry entry{name.c_str(), kind, kind == kEntryUnknown, index};
    ASSERT_TRUE(addName(&names, &entry)) << name;
  }
  std::vector<std::string> from(uint32_t first) const {
    std::vector<std::string> seen;
    for (uint32_t i = first; i < names.count; ++i) seen.push_back(names.entries[i].name);
    return seen;
  }

  ListedNames names = kNoNames;
};

TEST_F(ListedNamesTest, ByteOrderOfTheNames) {
  // Names around the 8 bytes compared at once, sharing them, ending inside
  // them, and bytes of 0x80 and more, which must come after ASCII (a
  // signed comparison puts them first).
  const std::vector<std::string> cases = {
      "b",
      "a",
      "B",
      "ab",
      "a\x7f",
      "a\x80",
      "\xc3\xa9",
      "\xe6\x97\xa5",
      "\xff",
      "e",
      "abcdefgh",
      "abcdefg",
      "abcdefghi",
      "abcdefgh\x01",
      "abcdefgh\xff",
      "abcdefgi",
      "abcdefgh\x80x",
      "abcdefgh\x80",
      "0",
      "~",
      "\x01",
      "zzzzzzzzzzzzzzzzzzzz1",
      "zzzzzzzzzzzzzzzzzzzz0",
      "zzzzzzzz",
  };
  for (const std::string& name : cases) add(name);
  sortNames(&names, 0);
  std::vector<std::string> expected = cases;
  std::sort(expected.begin(), expected.end(), byteOrder);
  EXPECT_EQ(from(0), expected);
  EXPECT_EQ(from(0).front(), "\x01");
  EXPECT_EQ(from(0).back(), "\xff");
}

TEST_F(ListedNamesTest, RandomNamesAgainstMemcmp) {
  // Few distinct bytes, so that long shared beginnings are common.
  const char alphabet[] = {'a', 'b', '\x01', '\x7f', '\x80', '\xfe', '\xff'};
  std::mt19937 random(15);
  std::vector<std::string> made;
  for (int i = 0; i < 20000; ++i) {
    std::string name(1 + random() % 20, 'a');
    for (char& c : name) c = alphabet[random() % sizeof alphabet];
    made.push_back(name);
    add(name, kEntryOther, static_cast<uint64_t>(i));
  }
  sortNames(&names, 0);
  std::vector<std::string> expected = made;
  std::sort(expected.begin(), expected.end(), byteOrder);
  EXPECT_EQ(from(0), expected);
  // Every entry keeps what its listing gave.
  for (uint32_t i = 0; i < names.count; ++i)
    ASSERT_EQ(made[names.entries[i].index], names.entries[i].name);
}

TEST_F(ListedNamesTest, LevelsStackAndDropWithoutMovingNames) {
  add("z", kEntryDirectory, 1);
  add("y", kEntryLink, 2);
  add("x", kEntryUnknown, 3);
  sortNames(&names, 0);
  const char* kept = names.entries[2].name;  // "z"
  NamesMark mark = markNames(&names);
  // Enough long names below it for the entry array to move and for many
  // blocks: the names above must stay where they are.
  const std::string tail(200, 'q');
  std::vector<std::string> below;
  for (int i = 4000; i > 0; --i) below.push_back(std::to_string(i) + tail);
  for (const std::string& name : below) add(name);
  sortNames(&names, mark.count);
  std::sort(below.begin(), below.end(), byteOrder);
  EXPECT_EQ(from(mark.count), below);
  EXPECT_EQ(from(0).size(), 4003u);
  EXPECT_EQ(std::string(names.entries[0].name), "x");  // not sorted again
  EXPECT_STREQ(names.entries[2].name, "z");
  EXPECT_EQ(names.entries[2].name, kept);
  EXPECT_EQ(names.entries[0].kind, kEntryUnknown);
  EXPECT_TRUE(names.entries[0].special);
  EXPECT_EQ(names.entries[1].kind, kEntryLink);
  EXPECT_EQ(names.entries[2].index, 1u);

  dropNames(&names, mark);
  EXPECT_EQ(names.count, 3u);
  add("w");
  add("v");
  sortNames(&names, mark.count);
  EXPECT_EQ(from(0), (std::vector<std::string>{"x", "y", "z", "v", "w"}));
  EXPECT_EQ(names.entries[2].name, kept);
  dropNames(&names, NamesMark{0, nullptr, 0});
  EXPECT_EQ(names.count, 0u);
  add("again");
  EXPECT_EQ(from(0), std::vector<std::string>{"again"});
}

TEST_F(ListedNamesTest, AMillionEntries) {
  constexpr uint32_t kCount = 1000000;
  char name[16];
  for (uint32_t i = 0; i < kCount; ++i) {
    // Every number once, in a mixed order (7919 is prime to kCount).
    uint32_t k = static_cast<uint32_t>(uint64_t{i} * 7919 % kCount);
    std::snprintf(name, sizeof name, "f%07u", k);
    DirectoryEntry entry{name, kEntryOther, false, k};
    ASSERT_TRUE(addName(&names, &entry));
  }
  sortNames(&names, 0);
  ASSERT_EQ(names.count, kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    std::snprintf(name, sizeof name, "f%07u", i);
    ASSERT_STREQ(names.entries[i].name, name);
    ASSERT_EQ(names.entries[i].index, i);
  }
}

}  // namespace
}  // namespace vorn
