// Device names and name folding as the Windows build applies them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/name_rules.h"

namespace vorn {
namespace {

TEST(WindowsNameRules, ReservedNames) {
  struct Case {
    const char* name;
    bool reserved;
  };
  const Case cases[] = {
      {"CON", true},
      {"con", true},
      {"Con", true},
      {"PRN", true},
      {"aux", true},
      {"NUL", true},
      {"nul.txt", true},
      {"nul.", true},
      {"NUL..", true},
      {"aux ", true},
      {"nul .txt", true},
      {"COM1", true},
      {"com9", true},
      {"COM1.tar.gz", true},
      {"LPT1", true},
      {"lpt9.log", true},
      {"lpt\xC2\xB9", true},      // superscript one
      {"COM\xC2\xB2", true},      // superscript two
      {"com\xC2\xB3.txt", true},  // superscript three
      {"LPT\xC2\xB3 .x", true},
      {"CONIN$", true},
      {"conout$", true},
      {"Conin$.txt", true},
      {"CONOUT$ .log", true},
      {"CONSOLE", false},
      {"CONIN", false},
      {"CONOUT", false},
      {"conin$x", false},
      {"CONOUT$$", false},
      {"xconin$", false},
      {"com0", false},
      {"com10", false},
      {"lpt0.txt", false},
      {"xnul", false},
      {"nulx.txt", false},
      {"con1", false},
      {"COM", false},
      {"LPT", false},
      {" nul", false},
      {".nul", false},
      {"", false},
      {"com\xC2\xBC", false},  // one quarter is no superscript digit
      {"COM\xC2\xB9x", false},
      {"com\xC2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isReservedName(c.name), c.reserved) << c.name;
}

TEST(WindowsNameRules, NamesTheSystemWouldChangeOrCannotHold) {
  struct Case {
    const char* name;
    bool unholdable;
  };
  const Case cases[] = {
      {"trail.", true},
      {"sp ", true},
      {"a. .", true},
      {"...", true},
      {" ", true},
      {"dot.txt", false},
      {" lead", false},
      {".hidden", false},
      {"a b", false},
      {"plain", false},
      {"", false},  // unsafe, not this rule's
      {"\xC3\xA9t\xC3\xA9", false},
      {"\xF0\x9F\x98\x80", false},  // beyond the basic plane: a surrogate pair
      {"bad\xFF", true},
      {"\xC3", true},  // cut in the middle of a character
      {"\xC3(", true},
      {"\xC0\xAF", true},          // overlong "/"
      {"\xED\xA0\x80", true},      // a surrogate on its own
      {"\xF4\x90\x80\x80", true},  // past U+10FFFF
      {"\xE2\x82", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isUnholdableName(c.name), c.unholdable) << c.name;
}

TEST(WindowsNameRules, CharactersWindowsDoesNotAllowInNames) {
  const std::string disallowed = "<>\"|?*";
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    bool expected = (c >= 1 && c <= 31) || disallowed.find(ch) != std::string::npos;
    EXPECT_EQ(isDisallowedNameChar(ch), expected) << c;
    // The separators are unsafe, not merely disallowed.
    if (ch == '\\' || ch == ':' || ch == '/') {
      EXPECT_FALSE(isDisallowedNameChar(ch)) << c;
    }
  }
}

std::string folded(const std::string& name) {
  // Guard bytes after the granted room catch a fold that writes past it.
  size_t room = foldedNameCapacity(name.size());
  std::vector<char> out(room + 8, '#');
  size_t length = foldName(name.c_str(), out.data());
  EXPECT_LT(length, room) << name;
  EXPECT_EQ(out[length], '\0') << name;
  for (size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], '#') << name;
  return std::string(out.data(), length);
}

std::string repeat(const std::string& piece, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += piece;
  return all;
}

TEST(WindowsNameRules, FoldingAsTheFileSystemComparesNames) {
  struct Case {
    std::string name;
    std::string fold;
  };
  const Case cases[] = {
      {"README", "README"},
      {"readme", "README"},
      {"ReadMe.md", "README.MD"},
      {"dot.", "DOT"},
      {"a ", "A"},
      {"a. .", "A"},
      {" a", " A"},  // leading spaces stay
      {"a.b", "A.B"},
      {"...", ""},
      {"  ", ""},
      {"\xC3\xA9", "\xC3\x89"},  // é -> É
      {"\xC3\x89", "\xC3\x89"},
      {"stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E"},                         // ß has no simple capital
      {"\xC7\x86", "\xC7\x84"},      // dž -> DŽ
      {"\xC9\x90", "\xE2\xB1\xAF"},  // ɐ -> Ɐ: two bytes become three
      {"\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\x94\xD0\x9E\xD0\x9C"},  // дом -> ДОМ
      {"\xFF"
       "ab",
       "\xFF"
       "AB"},  // not UTF-8: copied, ASCII raised
      // Longer than one piece of the system's case mapping, cut between
      // characters at odd and even offsets.
      {repeat("\xC3\xA9", 100), repeat("\xC3\x89", 100)},
      {"a" + repeat("\xC3\xA9", 100), "A" + repeat("\xC3\x89", 100)},
      {repeat("\xC9\x90", 100), repeat("\xE2\xB1\xAF", 100)},
      {repeat("x", 70) + "\xE2\x82\xAC" + repeat("y", 70),
       repeat("X", 70) + "\xE2\x82\xAC" + repeat("Y", 70)},
  };
  for (const Case& c : cases) EXPECT_EQ(folded(c.name), c.fold) << c.name;
}

}  // namespace
}  // namespace vorn
