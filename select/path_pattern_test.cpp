/*
 * Checks the matcher and the pattern set through tables of inputs with their expected answers. The
 * wildcard rows, shared with the fnmatch comparison, go straight to matchWildcards, so they test
 * matching alone. The set rows go through add and then excludes, so they also cover what add does
 * to a pattern first: normalising, anchoring, the directories-only mark and the choice of
 * separator. The remaining tests cover refused patterns, the set's own copies of its text, and a
 * set with nothing in it.
 */
#include "select/path_pattern.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "select/wildcard_cases_test_util.h"

namespace vorn {
namespace {

using testing::kWildcardCases;
using testing::WildcardCase;

TEST(MatchWildcards, Table) {
  for (const WildcardCase& c : kWildcardCases) {
    // The message prints both flags because the same pattern and text can stand in the table twice
    // with opposite answers: "*" against "a/b" fails with pathname and matches without it.
    EXPECT_EQ(matchWildcards(c.pattern, std::strlen(c.pattern), c.text, std::strlen(c.text),
                             WildcardRules{c.pathname, c.escapes}),
              c.matches)
        << "pattern \"" << c.pattern << "\" text \"" << c.text << "\" pathname " << c.pathname
        << " escapes " << c.escapes;
  }
}

TEST(MatchWildcards, LengthsNotNuls) {
  // Only the given bytes count: a prefix of a longer text, a pattern cut short.
  EXPECT_TRUE(matchWildcards("a*", 2, "abc/def", 3, WildcardRules{true, true}));
  // With all 7 bytes the star would have to take "bc/def", and pathname stops it at the "/"; with
  // 3 bytes it only had "bc" to take.
  EXPECT_FALSE(matchWildcards("a*", 2, "abc/def", 7, WildcardRules{true, true}));
  // Length 2 cuts the X off, so the pattern is just "ab".
  EXPECT_TRUE(matchWildcards("abX", 2, "ab", 2, WildcardRules{true, true}));
}

// A directory is told by the flag alone; its path carries no trailing "/".
struct Entry {
  const char* path;
  bool isDirectory;
};

// One set built from all the patterns under one syntax. Each excluded entry must match at least
// one of them, each kept entry none.
struct SetCase {
  std::vector<const char*> patterns;
  PatternSyntax syntax;
  std::vector<Entry> excluded;
  std::vector<Entry> kept;
};

// Works out the name offset that PatternSet::excludes expects from its caller: for "a/b/c.o" the
// last slash is at 3, so the name starts at 4; a path without a slash is all name, offset 0.
bool excludes(const PatternSet& set, const Entry& entry) {
  const char* slash = std::strrchr(entry.path, '/');
  size_t nameOffset = slash ? static_cast<size_t>(slash + 1 - entry.path) : 0;
  return set.excludes(entry.path, nameOffset, entry.isDirectory);
}

constexpr PatternSyntax kEscapes = PatternSyntax::kBackslashEscapes;
constexpr PatternSyntax kSeparates = PatternSyntax::kBackslashSeparates;

// An entry is judged by itself here, not by its parents: "*.o" keeps "x.o/y", because leaving out
// what lies below a matched directory is the caller's work.
const SetCase kSetCases[] = {
    // No "/": the name, at any depth, of any type.
    {{"*.o"},
     kEscapes,
     {{"main.o", false}, {"src/x.o", false}, {"a/b/c.o", true}},
     {{"main.c", false}, {"x.o/y", false}}},
    {{".git"},
     kEscapes,
     {{".git", true}, {"sub/.git", true}, {"sub/.git", false}},
     {{".gitignore", false}, {"git", true}}},
    {{"build"}, kEscapes, {{"build", true}, {"sub/build", false}}, {{"builds", true}}},
    // A trailing "/": directories only, from the root.
    {{"build/"}, kEscapes, {{"build", true}}, {{"build", false}, {"sub/build", true}}},
    {{"build//"}, kEscapes, {{"build", true}}, {{"build", false}}},
    // A leading "/" or "./": from the root.
    {{"./top"}, kEscapes, {{"top", false}, {"top", true}}, {{"a/top", false}}},
    {{"/top"}, kEscapes, {{"top", false}}, {{"a/top", false}}},
    {{"/././/top"}, kEscapes, {{"top", false}}, {{"a/top", false}}},
    {{"./*.o"}, kEscapes, {{"x.o", false}}, {{"a/x.o", false}}},
    // A "/" inside: the whole path, wildcards within one name.
    {{"src/gen/*.c"},
     kEscapes,
     {{"src/gen/a.c", false}},
     {{"src/gen/a/b.c", false}, {"x/src/gen/a.c", false}, {"src/gen", true}}},
    {{"src//gen/"}, kEscapes, {{"src/gen", true}}, {{"src/gen", false}}},
    {{"*/tmp/"}, kEscapes, {{"a/tmp", true}}, {{"a/tmp", false}, {"tmp", true}, {"a/b/tmp", true}}},
    {{"*/tmp/*"}, kEscapes, {{"a/tmp/x", false}, {"a/tmp/y", true}}, {{"a/tmp", true}}},
    // Several patterns: any of them.
    {{"*.o", "*.a", "doc/"},
     kEscapes,
     {{"x.a", false}, {"y/z.o", false}, {"doc", true}},
     {{"x.c", false}, {"y/doc", true}}},
    // Escapes: a backslash makes the next character ordinary.
    {{"\\*"}, kEscapes, {{"*", false}}, {{"x", false}}},
    {{"we\\\\ird"}, kEscapes, {{"we\\ird", true}}, {{"weird", true}}},
    {{"src\\gen"}, kEscapes, {{"srcgen", false}}, {{"src/gen", false}}},
    // The Windows syntax: a backslash separates, and nothing escapes.
    {{"src\\gen\\*.c"}, kSeparates, {{"src/gen/a.c", false}}, {{"a.c", false}}},
    {{"build\\"}, kSeparates, {{"build", true}}, {{"build", false}, {"a/build", true}}},
    {{"\\top"}, kSeparates, {{"top", false}}, {{"a/top", false}}},
    {{".\\top"}, kSeparates, {{"top", false}}, {{"a/top", false}}},
    {{"abc\\"}, kSeparates, {{"abc", true}}, {{"abc", false}}},
    {{"[*]"}, kSeparates, {{"*", false}}, {{"x", false}}},
    // Names are bytes: no case folding, UTF-8 as it is.
    {{"README"}, kEscapes, {{"README", false}}, {{"readme", false}, {"Readme", false}}},
    {{"caf\xc3\xa9"}, kSeparates, {{"caf\xc3\xa9", false}}, {{"CAF\xc3\x89", false}}},
    {{"? *"}, kEscapes, {{"\xc3\xa9 x", false}}, {{"\xc3\xa9x", false}}},
};

TEST(PatternSet, Table) {
  for (const SetCase& c : kSetCases) {
    PatternSet set;
    std::string shown;
    for (const char* p : c.patterns) {
      // A refused pattern ends the whole test, since the expectations below would be judged
      // against an incomplete set.
      ASSERT_EQ(set.add(p, c.syntax), PatternAdded::kAdded) << p;
      shown += std::string(" \"") + p + "\"";
    }
    EXPECT_EQ(set.size(), c.patterns.size());
    for (const Entry& e : c.excluded)
      EXPECT_TRUE(excludes(set, e)) << shown << " leaves " << e.path << (e.isDirectory ? "/" : "");
    for (const Entry& e : c.kept)
      EXPECT_FALSE(excludes(set, e)) << shown << " keeps " << e.path << (e.isDirectory ? "/" : "");
  }
}

TEST(PatternSet, Refusals) {
  struct Refusal {
    const char* pattern;
    PatternSyntax syntax;
    PatternAdded result;
  };
  // Read the strings after C++ unescaping: "a\\\\\\" is an a and three backslashes, where the
  // first two pair up and the third has nothing to escape. A single backslash is kLoneEscape in
  // one syntax and, as a separator, kOnlyRoot in the other.
  const Refusal kRefusals[] = {
      {"", kEscapes, PatternAdded::kEmpty},
      {"", kSeparates, PatternAdded::kEmpty},
      {"/", kEscapes, PatternAdded::kOnlyRoot},
      {"//", kEscapes, PatternAdded::kOnlyRoot},
      {"./", kEscapes, PatternAdded::kOnlyRoot},
      {".", kEscapes, PatternAdded::kOnlyRoot},
      {"/.", kEscapes, PatternAdded::kOnlyRoot},
      {"././", kEscapes, PatternAdded::kOnlyRoot},
      {"\\", kSeparates, PatternAdded::kOnlyRoot},
      {".\\", kSeparates, PatternAdded::kOnlyRoot},
      {"abc\\", kEscapes, PatternAdded::kLoneEscape},
      {"\\", kEscapes, PatternAdded::kLoneEscape},
      {"a\\\\\\", kEscapes, PatternAdded::kLoneEscape},
  };
  for (const Refusal& r : kRefusals) {
    // A new set for each row, so that empty() shows this refusal left nothing behind.
    PatternSet set;
    EXPECT_EQ(set.add(r.pattern, r.syntax), r.result) << "\"" << r.pattern << "\"";
    EXPECT_TRUE(set.empty()) << r.pattern;
  }
  // What is not refused: an escaped backslash at the end, ".." and ".x".
  PatternSet set;
  // Two backslashes after the a make a complete pair, which matches the name of an a and one
  // backslash checked below.
  EXPECT_EQ(set.add("a\\\\", kEscapes), PatternAdded::kAdded);
  EXPECT_EQ(set.add("..", kEscapes), PatternAdded::kAdded);
  EXPECT_EQ(set.add("./.x", kEscapes), PatternAdded::kAdded);
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.excludes(".x", 0, false));
  EXPECT_TRUE(set.excludes("a\\", 0, false));
}

TEST(PatternSet, ManyPatternsKeepTheirOwnCopies) {
  // The set copies each pattern: the caller's text may change after add.
  PatternSet set;
  char text[32];
  // Enough patterns that the set's storage has to grow while the earlier ones must stay intact.
  for (int i = 0; i < 500; ++i) {
    std::snprintf(text, sizeof text, "name%d", i);
    ASSERT_EQ(set.add(text, kEscapes), PatternAdded::kAdded);
  }
  // The buffer last held "name499". Had the set kept the pointer, its patterns would now read
  // "other", and the checks below would fail.
  std::strcpy(text, "other");
  EXPECT_TRUE(set.excludes("d/name0", 2, false));
  EXPECT_TRUE(set.excludes("name499", 0, true));
  EXPECT_FALSE(set.excludes("name500", 0, true));
  EXPECT_FALSE(set.excludes("other", 0, true));
}

TEST(PatternSet, EmptySetExcludesNothing) {
  PatternSet set;
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.excludes("a", 0, false));
}

}  // namespace
}  // namespace vorn
