/*
 * Checks that temporary names survive being written and read back, and which other spellings are
 * taken for them. It works on text alone, from tables of names and expected answers, so the rules
 * for file systems that fold names are tested on any platform.
 */
#include "extract/staging/temp_name.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// The cases step from the last decimal digit to the first letter (9, 10) and reach both ends of
// the 32-bit range.
TEST(TempName, EightUpperCaseHexDigits) {
  struct Case {
    uint32_t number;
    const char* name;
  } cases[] = {{0, "temp.00000000"},          {9, "temp.00000009"},
               {10, "temp.0000000A"},         {255, "temp.000000FF"},
               {0xDEADBEEF, "temp.DEADBEEF"}, {0xFFFFFFFF, "temp.FFFFFFFF"}};
  for (const Case& c : cases) {
    char out[kTempNameLength + 1];
    tempName(out, c.number);
    EXPECT_STREQ(out, c.name);
    uint32_t back = 0;
    EXPECT_TRUE(looksLikeTempName(out, &back, NameFolding::kExact));
    EXPECT_EQ(back, c.number);
    // Cleared again so that the result of the exact call cannot stand in for that of the folded
    // one.
    back = 0;
    EXPECT_TRUE(looksLikeTempName(out, &back, NameFolding::kFolded));
    EXPECT_EQ(back, c.number);
  }
}

TEST(TempName, RecognisesEverySpellingAFileSystemMightMergeOnlyWhereItFolds) {
  struct Case {
    const char* name;
    bool exact;   // where names are not folded: only the very text
    bool folded;  // where they may be: every spelling that folds alike
    // Read only where a match is expected; the 0 in the rejected rows has no meaning.
    uint32_t number;
  } cases[] = {
      {"temp.0000000A", true, true, 10},   {"temp.DEADBEEF", true, true, 0xDEADBEEF},
      {"temp.0000000a", false, true, 10},  {"TEMP.0000000A", false, true, 10},
      {"TEMP.00000000", false, true, 0},   {"Temp.0000000A.", false, true, 10},
      {"temp.00000001.", false, true, 1},  {"temp.00000003 . ", false, true, 3},
      {"temp.0000003", false, false, 0},   {"temp.000000003", false, false, 0},
      {"temp_00000003", false, false, 0},  {"temp.0000000G", false, false, 0},
      {"xtemp.0000000", false, false, 0},  {"", false, false, 0},
      {"temp.", false, false, 0},          {" temp.00000001", false, false, 0},
      {"temp.00000001x", false, false, 0},
  };
  for (const Case& c : cases) {
    for (NameFolding folding : {NameFolding::kExact, NameFolding::kFolded}) {
      bool want = folding == NameFolding::kExact ? c.exact : c.folded;
      // No row expects 12345, so a match that leaves `number` unwritten shows up.
      uint32_t number = 12345;
      EXPECT_EQ(looksLikeTempName(c.name, &number, folding), want)
          << c.name << (folding == NameFolding::kExact ? " exact" : " folded");
      // `looksLikeTempName` writes `number` only on success, so a rejected name has no value to
      // compare.
      if (want) {
        EXPECT_EQ(number, c.number) << c.name;
      }
    }
  }
}

// Trimming applies to the end of the first argument only: a leading dot, a missing digit or an
// extra one still makes a different name.
TEST(TempName, SameNameIgnoresCaseAndTrailingDotsOnly) {
  EXPECT_TRUE(sameNameAs("temp.0000001F", "temp.0000001F"));
  EXPECT_TRUE(sameNameAs("TEMP.0000001f..", "temp.0000001F"));
  EXPECT_FALSE(sameNameAs("temp.0000001", "temp.0000001F"));
  EXPECT_FALSE(sameNameAs(".temp.0000001F", "temp.0000001F"));
  EXPECT_FALSE(sameNameAs("temp.0000001F0", "temp.0000001F"));
}

}  // namespace
}  // namespace vorn
