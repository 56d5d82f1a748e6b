/*
 * Tests which names a set takes for the same, which spelling it gives back, and how it copes with
 * clearing, huge names and a million entries. What is expected depends on the platform, so
 * windowsRules picks the table column or the branch at run time. Throughout, a null from insert
 * stands for a new name and anything else is the spelling recorded earlier.
 */
#include "extract/replay/sibling_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/name_rules.h"

namespace vorn {
namespace {

// Which column of the tables holds: the build that has device names is the
// one that folds case.
bool windowsRules() {
  return isReservedName("NUL");
}

TEST(SiblingNames, NamesThatThisSystemTakesForOne) {
  struct Case {
    const char* first;
    const char* second;
    bool meetOnWindows;
    bool meetOnPosix;
  };
  const Case cases[] = {
      {"same", "same", true, true},
      {"a", "b", false, false},
      {"README", "readme", true, false},
      {"ReadMe.MD", "readme.md", true, false},
      {"dot.", "dot", true, false},
      {"dot", "dot..", true, false},
      {"a ", "a", true, false},
      {"a. .", "A", true, false},
      {" a", "a", false, false},                                // leading spaces count
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true, false},  // Été / éTÉ
      {"\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\x94\xD0\x9E\xD0\x9C", true, false},  // дом / ДОМ
      {"stra\xC3\x9F"
       "e",
       "strasse", false, false},  // ß is not "ss"
      {"a.b", "a_b", false, false},
  };
  const bool windows = windowsRules();
  for (const Case& c : cases) {
    // A listing as it is spelled: only equal names meet, on every system.
    SiblingNames listed(SiblingNames::kExact);
    EXPECT_EQ(listed.insert(c.first), nullptr) << c.first;
    // The std::string on one side makes this compare characters, not pointers.
    bool equal = std::string(c.first) == c.second;
    // find is asked before insert, which would record an unequal second name and let find meet it.
    EXPECT_EQ(listed.find(c.second) != nullptr, equal) << c.first << " / " << c.second;
    EXPECT_EQ(listed.insert(c.second) != nullptr, equal) << c.first << " / " << c.second;
    EXPECT_EQ(listed.size(), equal ? 1u : 2u) << c.first;
    SiblingNames names;
    EXPECT_EQ(names.insert(c.first), nullptr) << c.first;
    const bool meet = windows ? c.meetOnWindows : c.meetOnPosix;
    EXPECT_EQ(names.find(c.second) != nullptr, meet) << c.first << " / " << c.second;
    const char* taken = names.insert(c.second);
    if (meet) {
      ASSERT_NE(taken, nullptr) << c.first << " / " << c.second;
      EXPECT_STREQ(taken, c.first);  // the original spelling
      EXPECT_EQ(names.size(), 1u);
    } else {
      EXPECT_EQ(taken, nullptr) << c.first << " / " << c.second;
      EXPECT_EQ(names.size(), 2u);
    }
  }
}

TEST(SiblingNames, ATakenNameIsNotRecordedAgain) {
  SiblingNames names;
  EXPECT_EQ(names.insert("Makefile"), nullptr);
  const char* first = names.insert("Makefile");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "Makefile");
  // All three spellings fold alike here, and the answer is the one recorded first.
  if (windowsRules()) {
    EXPECT_STREQ(names.insert("MAKEFILE"), "Makefile");
    EXPECT_STREQ(names.insert("makefile."), "Makefile");
  } else {
    // Here the upper-case name is new: it is recorded, then meets itself, which makes two names in
    // the set.
    EXPECT_EQ(names.insert("MAKEFILE"), nullptr);
    EXPECT_STREQ(names.insert("MAKEFILE"), "MAKEFILE");
  }
  EXPECT_EQ(names.size(), windowsRules() ? 1u : 2u);
  EXPECT_FALSE(names.outOfMemory());
}

TEST(SiblingNames, ClearForgetsEveryName) {
  SiblingNames names;
  for (const char* name : {"one", "two", "three"}) EXPECT_EQ(names.insert(name), nullptr);
  names.clear();
  EXPECT_EQ(names.size(), 0u);
  // All three are new again although they were recorded before the clear; "three" then meets its
  // second recording, which shows the emptied set working as a fresh one.
  for (const char* name : {"two", "one", "three"}) EXPECT_EQ(names.insert(name), nullptr);
  EXPECT_STREQ(names.insert("three"), "three");
}

TEST(SiblingNames, NamesLongerThanABlock) {
  SiblingNames names;
  // 200,000 characters exceed the 64 KiB of an ordinary block, so each long name gets a block of
  // its own, and "short" between them has to open a new one.
  std::string huge(200000, 'h');
  // Differs from `huge` only by one character at the end, so the whole length has to count.
  std::string other = huge + "x";
  EXPECT_EQ(names.insert(huge.c_str()), nullptr);
  EXPECT_EQ(names.insert("short"), nullptr);
  EXPECT_EQ(names.insert(other.c_str()), nullptr);
  const char* taken = names.insert(huge.c_str());
  // Fatal, because building a std::string from null below would be undefined.
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(std::string(taken), huge);
  EXPECT_STREQ(names.insert("short"), "short");
}

TEST(SiblingNames, AMillionEntriesInOneDirectory) {
  constexpr int kEntries = 1000000;
  SiblingNames names;
  char name[32];
  for (int i = 0; i < kEntries; ++i) {
    std::snprintf(name, sizeof name, "entry-%d.txt", i);
    // Fatal, so that a broken table stops at the first name instead of failing up to a million
    // times.
    ASSERT_EQ(names.insert(name), nullptr) << name;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kEntries));
  // Samples every 997th number, 1004 names in all, the last being 999991.
  for (int i = 0; i < kEntries; i += 997) {
    std::snprintf(name, sizeof name, "entry-%d.txt", i);
    const char* taken = names.insert(name);
    ASSERT_NE(taken, nullptr) << name;
    EXPECT_STREQ(taken, name);
    // The upper-case spelling meets the entry only under Windows rules; elsewhere it is recorded
    // as a new name, so the set grows with each sample.
    std::snprintf(name, sizeof name, "ENTRY-%d.TXT", i);
    taken = names.insert(name);
    if (windowsRules()) {
      ASSERT_NE(taken, nullptr) << name;
      // `name` holds the upper-case spelling by now, so the expected one is built again.
      std::snprintf(name, sizeof name, "entry-%d.txt", i);
      EXPECT_STREQ(taken, name);
    } else {
      EXPECT_EQ(taken, nullptr) << name;
    }
  }
  // insert also returns null when memory runs out, so only this check tells a lost name from a
  // recorded one.
  EXPECT_FALSE(names.outOfMemory());
}

}  // namespace
}  // namespace vorn
