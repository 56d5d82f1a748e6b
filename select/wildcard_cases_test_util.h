// The patterns x texts both matcher tests read: the expected results, which
// the Linux build also checks against the C library's fnmatch.
#ifndef VORN_SELECT_WILDCARD_CASES_TEST_UTIL_H
#define VORN_SELECT_WILDCARD_CASES_TEST_UTIL_H

#include <cstddef>

namespace vorn {
namespace testing {

struct WildcardCase {
  const char* pattern;
  const char* text;
  bool pathname;  // FNM_PATHNAME
  bool escapes;   // without FNM_NOESCAPE
  bool matches;
  // False where this matcher differs from fnmatch on purpose (in a UTF-8
  // locale): the classes hold ASCII characters only, and a "?" or a set
  // is always one whole character of a UTF-8 text.
  bool asFnmatch;
};

// clang-format off
inline const WildcardCase kWildcardCases[] = {
    // Names, as tar users leave out build products and version control.
    {"*.o", "main.o", true, true, true, true},
    {"*.o", "main.c", true, true, false, true},
    {"*.o", ".o", true, true, true, true},
    {"*.o", ".hidden.o", true, true, true, true},
    {"*.o", "main.o.d", true, true, false, true},
    {".git", ".git", true, true, true, true},
    {".git", ".gitignore", true, true, false, true},
    {"*", ".git", true, true, true, true},
    {"*~", "notes~", true, true, true, true},
    {"#*#", "#draft#", true, true, true, true},
    {"a*b*c", "aXbYc", true, true, true, true},
    {"a*b*c", "aXbY", true, true, false, true},
    {"*a*a*a*", "banana and more", true, true, true, true},
    {"Makefile", "makefile", true, true, false, true},
    // One character.
    {"?", "a", true, true, true, true},
    {"?", "ab", true, true, false, true},
    {"?", "", true, true, false, true},
    {"file?.txt", "file1.txt", true, true, true, true},
    {"file?.txt", "file10.txt", true, true, false, true},
    // Sets.
    {"[a-c]*", "apple", true, true, true, true},
    {"[a-c]*", "cherry", true, true, true, true},
    {"[a-c]*", "date", true, true, false, true},
    {"[a-c]*", "Banana", true, true, false, true},
    {"[!a]*", "ab", true, true, false, true},
    {"[!a]*", "ba", true, true, true, true},
    {"[^a]*", "ba", true, true, true, true},
    {"[]]", "]", true, true, true, true},
    {"[!]]", "]", true, true, false, true},
    {"[!]]", "a", true, true, true, true},
    {"[]a]", "a", true, true, true, true},
    {"[a-]", "-", true, true, true, true},
    {"[z-a]", "m", true, true, false, true},
    {"[abc", "[abc", true, true, true, true},
    {"[abc", "a", true, true, false, true},
    {"[[]", "[", true, true, true, true},
    {"[\\]]", "]", true, true, true, true},
    {"[\\a-c]", "b", true, true, true, true},
    {"[[:digit:]]*", "1st", true, true, true, true},
    {"[[:digit:]]*", "first", true, true, false, true},
    {"[[:upper:]][[:lower:]]", "Ab", true, true, true, true},
    {"[[:upper:]]", "a", true, true, false, true},
    {"[[:alnum:]_]*", "_x", true, true, true, true},
    {"[[:space:]]", " ", true, true, true, true},
    {"[[:punct:]]", "!", true, true, true, true},
    {"[[:punct:]]", "a", true, true, false, true},
    {"[[:xdigit:]]", "F", true, true, true, true},
    {"[[:xdigit:]]", "g", true, true, false, true},
    {"[x[:digit:]]", "3", true, true, true, true},
    {"[[:foo:]]", "f", true, true, false, true},
    {"[[:alpha:]", "a", true, true, false, true},
    {"[[.a.]]", "a", true, true, true, true},
    {"[[=a=]]", "a", true, true, true, true},
    // Escapes.
    {"\\*", "*", true, true, true, true},
    {"\\*", "a", true, true, false, true},
    {"*\\?", "why?", true, true, true, true},
    {"*\\?", "why", true, true, false, true},
    {"\\[a]", "[a]", true, true, true, true},
    {"\\\\", "\\", true, true, true, true},
    {"a\\b", "ab", true, true, true, true},
    {"abc\\", "abc\\", true, true, false, true},
    {"abc\\", "abc", true, true, false, true},
    // Without escapes (FNM_NOESCAPE): a backslash is itself.
    {"a\\b", "a\\b", true, false, true, true},
    {"\\*", "\\x", true, false, true, true},
    {"\\*", "*", true, false, false, true},
    // Spaces.
    {"my file.txt", "my file.txt", true, true, true, true},
    {"* *", "my file", true, true, true, true},
    {"* *", "myfile", true, true, false, true},
    // Non-ASCII names: a character at a time.
    {"?.txt", "\xc3\xa9.txt", true, true, true, true},
    {"a?", "a\xc3\xa9", true, true, true, true},
    {"*\xc3\xbc*", "M\xc3\xbcller", true, true, true, true},
    {"*\xc3\xbc*", "Muller", true, true, false, true},
    {"[\xc3\xa0-\xc3\xbf]*", "\xc3\xa9" "clair", true, true, true, true},
    {"[\xc3\xa0-\xc3\xbf]*", "zebra", true, true, false, true},
    {"[!a]", "\xc3\xa9", true, true, true, true},
    {"\xe6\x97\xa5?", "\xe6\x97\xa5\xe6\x9c\xac", true, true, true, true},
    {"?", "\xf0\x9f\x98\x80", true, true, true, true},
    // Not UTF-8, on either side: a byte at a time.
    {"*", "\xff", true, true, true, true},
    {"?", "\xc3", true, true, true, true},
    {"[\xc3\xa9]", "\xc3", true, true, true, true},
    {"\xc3?", "\xc3\xa9", true, true, true, true},
    {"?", "\xc3\xa9\xff", true, true, false, true},
    {"???", "\xc3\xa9\xff", true, true, true, true},
    // The classes hold ASCII only; fnmatch's hold all of Unicode.
    {"[[:alpha:]]", "\xc3\xa9", true, true, false, false},
    // A "?" is one character, never a byte of one; fnmatch lets an ASCII
    // pattern's "?" match a single byte of a longer character too.
    {"??.txt", "\xc3\xa9.txt", true, true, false, false},
    {"[!a][!a]", "\xc3\xa9", true, true, false, false},
    // Paths: nothing but a "/" matches a "/".
    {"src/gen/*.c", "src/gen/a.c", true, true, true, true},
    {"src/gen/*.c", "src/gen/sub/a.c", true, true, false, true},
    {"src/gen/*.c", "src/gen/.c", true, true, true, true},
    {"src/gen/*.c", "x/src/gen/a.c", true, true, false, true},
    {"*/tmp/*", "a/tmp/b", true, true, true, true},
    {"*/tmp/*", "tmp/b", true, true, false, true},
    {"*/tmp/*", "a/b/tmp/c", true, true, false, true},
    {"*/tmp/*", "a/tmp/b/c", true, true, false, true},
    {"*", "a/b", true, true, false, true},
    {"*/*", "a/b", true, true, true, true},
    {"a?b", "a/b", true, true, false, true},
    {"a[/]b", "a/b", true, true, false, true},
    {"a[!x]b", "a/b", true, true, false, true},
    {"[a/b]", "a", true, true, true, true},
    {"a/**/b", "a/x/b", true, true, true, true},
    {"a/**/b", "a/x/y/b", true, true, false, true},
    {"a/**/b", "a/b", true, true, false, true},
    {"docs/*.md", "docs/READ ME.md", true, true, true, true},
    {"\xc3\xa9t\xc3\xa9/*", "\xc3\xa9t\xc3\xa9/x", true, true, true, true},
    {"a\\/b", "a/b", true, true, true, true},
    // Without FNM_PATHNAME a star crosses a "/".
    {"*", "a/b", false, true, true, true},
    {"a?b", "a/b", false, true, true, true},
};
// clang-format on

}  // namespace testing
}  // namespace vorn

#endif
