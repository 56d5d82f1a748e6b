/*
 * Checks how typed paths are read, by tables of inputs with the results expected. The first covers
 * the joining of names and the directory flag, the second backslashes, where the platform's
 * separator rule picks which expected text applies.
 */
#include "extract/selection/member_paths.h"

#include <gtest/gtest.h>

#include "platform/name_rules.h"

namespace vorn {
namespace {

TEST(MemberPaths, AreReadAsVornListPrintsThem) {
  struct Case {
    const char* typed;
    const char* text;
    // Also true when the last name is ".", so "." gives an empty text with the flag set.
    bool directoryOnly;
  } cases[] = {
      {"a", "a", false},   {"a/b/c", "a/b/c", false},
      {"a/", "a", true},   {"a//", "a", true},
      {"./a", "a", false}, {"././a/./b", "a/b", false},
      {"/a", "a", false},  {"a//b", "a/b", false},
      {"a/.", "a", true},  {".", "", true},
      {"./", "", true},    {"sp ace/\xc3\xa9t\xc3\xa9", "sp ace/\xc3\xa9t\xc3\xa9", false},
      {"..", "..", false}, {".hidden", ".hidden", false},
  };
  for (const Case& c : cases) {
    MemberPath path = readMemberPath(c.typed);
    EXPECT_EQ(path.text, c.text) << c.typed;
    EXPECT_EQ(path.directoryOnly, c.directoryOnly) << c.typed;
  }
}

TEST(MemberPaths, BackslashesAsTheSystemTakesThem) {
  struct Case {
    const char* typed;
    const char* posix;    // vorn-list's escapes undone
    const char* windows;  // a separator
  } cases[] = {
      {"we\\\\ird", "we\\ird", "we/ird"},
      {"a\\nb", "a\nb", "a/nb"},
      {"a\\tb", "a\tb", "a/tb"},
      {"a\\001b", "a\001b", "a/001b"},
      {"a\\177", "a\177", "a/177"},
      // Not one of vorn-list's escapes: a byte of the name.
      {"a\\b", "a\\b", "a/b"},
      {"a\\", "a\\", "a"},
      {"a\\477", "a\\477", "a/477"},
      {"a\\07", "a\\07", "a/07"},
  };
  // In "a\477" the first digit is above 3 (4 * 64 is already past a byte), so no escape is read.
  for (const Case& c : cases) {
    MemberPath path = readMemberPath(c.typed);
    EXPECT_EQ(path.text, backslashIsSeparator() ? c.windows : c.posix) << c.typed;
  }
  // As a separator the last backslash ends the path like "/"; otherwise it is a byte of the name.
  EXPECT_EQ(readMemberPath("a\\").directoryOnly, backslashIsSeparator());
}

}  // namespace
}  // namespace vorn
