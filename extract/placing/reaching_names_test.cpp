// The test of names that may reach one another: never too bold for the
// folds file systems make, counted per slot as names come and go.
#include "extract/placing/reaching_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(ReachKey, NamesSomeFileSystemTakesForOneEntryReachEachOther) {
  struct Case {
    const char* a;
    const char* b;
    bool reach;
  };
  const Case cases[] = {
      {"readme", "README", true},       // case (vfat, NTFS, HFS+, casefold)
      {"Makefile", "makefile", true},   //
      {"name", "name.", true},          // trailing dots (Windows, vfat)
      {"name", "name .. ", true},       // and spaces (Windows)
      {"LONGFI~1.TXT", "other", true},  // a short name may be any long one's
      {"other", "LONGFI~1.TXT", true},  //
      {"caf\xc3\xa9", "cafe", true},    // normalisation, Unicode case
      {"k", "\xe2\x84\xaa", true},      // KELVIN SIGN folds to "k"
      {"readme", "readme2", false},     //
      {"a.b", "ab", false},             //
      {".hidden", "hidden", false},     // only trailing dots go
      {"name", " name", false},         // only trailing spaces go
      {"sub", "stdio.h", false},        //
  };
  for (const Case& c : cases) {
    ReachKey a = reachKeyOf(c.a);
    ReachKey b = reachKeyOf(c.b);
    bool reach = a.anything || b.anything || a.hash == b.hash;
    EXPECT_EQ(reach, c.reach) << c.a << " / " << c.b;
  }
}

TEST(ReachingNames, ANameIsTestedAgainstThoseOfItsSlotAddedAndNotRemoved) {
  ReachingNames names;
  ASSERT_TRUE(names.start(64, 4));
  EXPECT_FALSE(names.reaches(0, reachKeyOf("x")));
  names.add(0, reachKeyOf("README"));
  names.add(0, reachKeyOf("readme"));  // the same key twice
  names.add(1, reachKeyOf("Other"));
  EXPECT_TRUE(names.reaches(0, reachKeyOf("ReadMe")));
  EXPECT_FALSE(names.reaches(0, reachKeyOf("other")));
  EXPECT_FALSE(names.reaches(1, reachKeyOf("readme")));
  EXPECT_TRUE(names.reaches(1, reachKeyOf("OTHER.")));
  names.remove(0, reachKeyOf("README"));
  EXPECT_TRUE(names.reaches(0, reachKeyOf("readme"))) << "added twice, removed once";
  names.remove(0, reachKeyOf("readme"));
  EXPECT_FALSE(names.reaches(0, reachKeyOf("readme")));
  // A name that may reach any other: any name of its slot reaches while it
  // is there, and it reaches any name of a slot that has one.
  names.add(2, reachKeyOf("A~1"));
  EXPECT_TRUE(names.reaches(2, reachKeyOf("anything")));
  EXPECT_FALSE(names.reaches(3, reachKeyOf("anything")));
  EXPECT_TRUE(names.reaches(1, reachKeyOf("B~1")));
  EXPECT_FALSE(names.reaches(3, reachKeyOf("B~1"))) << "nothing there to reach";
  names.remove(2, reachKeyOf("A~1"));
  EXPECT_FALSE(names.reaches(2, reachKeyOf("anything")));
}

TEST(ReachingNames, ManyNamesComeAndGoAndEveryOneIsFoundWhileThere) {
  // Removals shift the entries after them back: every name still there is
  // found, every one gone is not, whatever the order they go in.
  constexpr int kNames = 3000;
  ReachingNames names;
  ASSERT_TRUE(names.start(kNames, 8));
  for (int k = 0; k < kNames; ++k) names.add(k % 8, reachKeyOf(("f" + std::to_string(k)).c_str()));
  for (int k = 0; k < kNames; k += 3)
    names.remove(k % 8, reachKeyOf(("f" + std::to_string(k)).c_str()));
  for (int k = 0; k < kNames; ++k) {
    bool there = k % 3 != 0;
    EXPECT_EQ(names.reaches(k % 8, reachKeyOf(("f" + std::to_string(k)).c_str())), there) << k;
  }
}

TEST(ReachingNames, AFullTableTakesEveryNameForReaching) {
  ReachingNames names;
  ASSERT_TRUE(names.start(4, 1));  // room for 16 entries, half of them used at most
  for (int k = 0; k < 9; ++k) names.add(0, reachKeyOf(("f" + std::to_string(k)).c_str()));
  EXPECT_TRUE(names.reaches(0, reachKeyOf("never added")));
}

}  // namespace
}  // namespace vorn
