#include "extract/selection/entry_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/name_rules.h"
#include "report/recording_reporter_test_util.h"

namespace vorn {
namespace {

struct Entry {
  uint32_t parent;
  char type;
  const char* name;
};

// Records 1 to 12:
//   a/  a/b/  a/b/f  a/b/g  a/b/f.o  a/c  d/  d/e/  d/e/h  d/é  top  "sp ace"
const std::vector<Entry> kTree = {
    {0, 'D', "a"},   {1, 'D', "b"},        {2, 'F', "f"},   {2, 'F', "g"},
    {2, 'F', "f.o"}, {1, 'F', "c"},        {0, 'D', "d"},   {7, 'D', "e"},
    {8, 'F', "h"},   {7, 'F', "\xc3\xa9"}, {0, 'F', "top"}, {0, 'F', "sp ace"},
};

// The names replayed, in order: a directory handed on before a taken entry
// as "+name", a taken record as its name.
std::vector<std::string> walk(EntrySelection* selection, const std::vector<Entry>& entries) {
  std::vector<std::string> taken;
  selection->restart();
  ListingRecord record;
  uint32_t number = 0;
  for (const Entry& e : entries) {
    record.parentNumber = e.parent;
    record.type = static_cast<uint8_t>(e.type);
    record.nameLength = static_cast<uint32_t>(std::strlen(e.name));
    record.nameTooLong = false;
    std::memcpy(record.name, e.name, record.nameLength + 1);
    SelectionVerdict verdict = selection->judge(record, ++number);
    if (!verdict.take) {
      EXPECT_EQ(verdict.pending, 0u) << e.name;
      continue;
    }
    for (uint32_t i = 0; i < verdict.pending; ++i) {
      DeferredDirectory d = selection->deferred(i);
      taken.push_back("+" + std::string(d.name, d.nameLength) + "#" + std::to_string(d.number) +
                      "<" + std::to_string(d.parentNumber));
    }
    taken.push_back(e.name);
  }
  return taken;
}

struct Case {
  std::vector<const char*> paths;
  std::vector<const char*> patterns;
  std::vector<std::string> taken;
  std::vector<std::string> missing;  // the losses said at the end
};

void check(const Case& c, const std::vector<Entry>& entries) {
  std::string what;
  for (const char* p : c.paths) what += std::string(" '") + p + "'";
  for (const char* p : c.patterns) what += std::string(" --exclude='") + p + "'";
  PatternSet excluded;
  PatternSyntax syntax = backslashIsSeparator() ? PatternSyntax::kBackslashSeparates
                                                : PatternSyntax::kBackslashEscapes;
  for (const char* p : c.patterns) ASSERT_EQ(excluded.add(p, syntax), PatternAdded::kAdded) << p;
  EntrySelection selection;
  selection.setUp(Selection{c.paths.data(), static_cast<uint32_t>(c.paths.size()), &excluded});
  EXPECT_EQ(selection.takesAll(), c.paths.empty() && c.patterns.empty()) << what;
  // Every walk gives the same.
  for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(walk(&selection, entries), c.taken) << what;
  testing::RecordingReporter heard;
  selection.reportMissing(&heard);
  EXPECT_EQ(heard.losses, c.missing) << what;
}

TEST(EntrySelection, TakesWhatThePathsNameLessWhatThePatternsLeaveOut) {
  const Case cases[] = {
      {{}, {}, {"a", "b", "f", "g", "f.o", "c", "d", "e", "h", "\xc3\xa9", "top", "sp ace"}, {}},
      // A file; a directory with everything below it, and the one above.
      {{"top"}, {}, {"top"}, {}},
      {{"a/b"}, {}, {"+a#1<0", "b", "f", "g", "f.o"}, {}},
      // Nested, given in any order, each once.
      {{"d/e/h", "d"}, {}, {"d", "e", "h", "\xc3\xa9"}, {}},
      {{"a/b/g", "a/c"}, {}, {"+a#1<0", "+b#2<1", "g", "c"}, {}},
      // "./", doubled and trailing "/" are the same path.
      {{"./a//b/", "a/b"}, {}, {"+a#1<0", "b", "f", "g", "f.o"}, {}},
      {{"./top", "top"}, {}, {"top"}, {}},
      // A trailing "/" names a directory only.
      {{"top/"}, {}, {}, {"top/: not in the archive"}},
      // Spaces and bytes past ASCII are bytes of names.
      {{"sp ace", "d/\xc3\xa9"}, {}, {"+d#7<0", "\xc3\xa9", "sp ace"}, {}},
      // What names nothing makes nothing: not even the directories on its
      // way; each is said once, in the order given.
      {{"a/b/nothing", "zz", "a/b/nothing", "a/nothing/"},
       {},
       {},
       {"a/b/nothing: not in the archive", "zz: not in the archive",
        "a/nothing/: not in the archive"}},
      // Below a file there is nothing.
      {{"top/x"}, {}, {}, {"top/x: not in the archive"}},
      // A prefix of a name is not its directory.
      {{"a/b/f"}, {}, {"+a#1<0", "+b#2<1", "f"}, {}},
      {{"d/e/"}, {}, {"+d#7<0", "e", "h"}, {}},
      // The root: everything.
      {{"./"},
       {},
       {"a", "b", "f", "g", "f.o", "c", "d", "e", "h", "\xc3\xa9", "top", "sp ace"},
       {}},
      // Patterns alone: everything else.
      {{}, {"*.o"}, {"a", "b", "f", "g", "c", "d", "e", "h", "\xc3\xa9", "top", "sp ace"}, {}},
      {{}, {"b"}, {"a", "c", "d", "e", "h", "\xc3\xa9", "top", "sp ace"}, {}},
      {{}, {"d/e/"}, {"a", "b", "f", "g", "f.o", "c", "d", "\xc3\xa9", "top", "sp ace"}, {}},
      {{},
       {"/a/b/f", "top/"},
       {"a", "b", "g", "f.o", "c", "d", "e", "h", "\xc3\xa9", "top", "sp ace"},
       {}},
      // Both: selected and not excluded. A path that is excluded is still
      // in the archive.
      {{"a"}, {"f*"}, {"a", "b", "g", "c"}, {}},
      {{"a/b/f", "d/e/h"}, {"e"}, {"+a#1<0", "+b#2<1", "f"}, {}},
      {{"d/e/h"}, {"d/"}, {}, {}},
  };
  for (const Case& c : cases) check(c, kTree);
}

TEST(EntrySelection, RecordsWithNoOpenParentHaveNoPath) {
  // 1 a/, 2 a/f, 3 g (parent 2: a file), 4 b/ (parent 9: no such
  // directory), 5 h below it, 6 i.
  const std::vector<Entry> damaged = {{0, 'D', "a"}, {1, 'F', "f"}, {2, 'F', "g"},
                                      {9, 'D', "b"}, {4, 'F', "h"}, {0, 'F', "i"}};
  // Taken when nothing is named, so that the replay refuses them as a full
  // one does; never by a PATH.
  check({{}, {"f"}, {"a", "g", "b", "h", "i"}, {}}, damaged);
  check({{"a/g", "b", "i"}, {}, {"i"}, {"a/g: not in the archive", "b: not in the archive"}},
        damaged);
}

TEST(EntrySelection, AListingDeeperThanTheStackGoesWithItsDirectory) {
  std::vector<std::string> names;
  std::vector<Entry> deep;
  for (uint32_t level = 0; level < kMaxDepth + 4; ++level) {
    names.push_back("n" + std::to_string(level));
  }
  for (uint32_t level = 0; level < names.size(); ++level)
    deep.push_back({level, 'D', names[level].c_str()});
  deep.push_back({static_cast<uint32_t>(names.size()), 'F', "leaf"});
  deep.push_back({0, 'F', "after"});
  std::vector<std::string> all(names.begin(), names.end());
  all.push_back("leaf");
  all.push_back("after");
  check({{"n0"}, {}, std::vector<std::string>(all.begin(), all.end() - 1), {}}, deep);
  check({{"after"}, {}, {"after"}, {}}, deep);
}

}  // namespace
}  // namespace vorn
