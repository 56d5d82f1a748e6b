#include "extract/replay/list_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coro/stage_driver_test_util.h"
#include "extract/replay/listing_replay.h"
#include "extract/replay/listing_test_util.h"
#include "platform/name_rules.h"
#include "report/recording_reporter_test_util.h"

namespace vorn {
namespace {

using testing::addRecord;
using testing::Bytes;
using testing::RecordingReporter;

ListingReplay replay;
StreamSizes sizes;
ReplayMessages messages;
ListTarget list;
SiblingNames names[kMaxDepth + 1];
MadeEntries made[kMaxDepth + 1];
RecordingReporter reporter;

struct Record {
  uint32_t parent;
  char type;
  std::string name;
};

struct Stream {
  uint64_t size;
  bool cut;
};

// Lists `records` over `streams` as vorn-list does, in windows of `cut`
// bytes, and gives back what was printed.
std::string listed(const std::vector<Record>& records, const std::vector<Stream>& streams,
                   bool truncate = false) {
  reporter.clear();
  sizes.reset(&reporter);
  for (const Stream& s : streams) sizes.add(s.size, s.cut);
  Bytes listing;
  for (const Record& r : records) addRecord(&listing, r.parent, r.type, r.name);
  if (truncate) listing.pop_back();
  messages.setUp(".", &reporter);
  list.setUp(".", &sizes, &messages, &reporter);
  initCoroutine(&replay);
  replay.setUp(".", nullptr, names, made, &list, &messages);
  testing::drive(&replay, listing, testing::DriveOptions{{3}});
  replay.finish();
  list.keepUnclaimed(replay.files(), "data streams have no entry in the listing");
  list.printTotals();
  return reporter.printed;
}

// Windows refuses names with control characters before anything else.
std::string unlessDisallowed(const std::string& lines) {
  return isDisallowedNameChar('\t') ? "0 directories, 0 files, 0 bytes\n" : lines;
}
std::vector<std::string> disallowedAs(const std::vector<std::string>& refusals) {
  return isDisallowedNameChar('\t') ? refusals : std::vector<std::string>{};
}

TEST(ListTarget, EachEntryItsLineAndEachDamageItsMessage) {
  struct Case {
    const char* what;
    std::vector<Record> records;
    std::vector<Stream> streams;
    bool truncate;
    std::string lines;
    std::vector<std::string> messages;
  } cases[] = {
      {"a tree, files after a subdirectory",
       {{0, 'D', "a"}, {1, 'D', "b"}, {2, 'F', "f"}, {1, 'F', "g"}, {0, 'F', "top"}},
       {{5, false}, {0, false}, {1234567890123, false}},
       false,
       "             a/\n"
       "             a/b/\n"
       "           5 a/b/f\n"
       "           0 a/g\n"
       "1234567890123 top\n"
       "2 directories, 3 files, 1234567890128 bytes\n",
       {}},
      {"names that would break the line are escaped",
       {{0, 'F', "tab\there"},
        {0, 'D',
         "del\x7f"
         "line\n"}},
       {{1, false}},
       false,
       unlessDisallowed("           1 tab\\there\n"
                        "             del\\177line\\n/\n"
                        "1 directory, 1 file, 1 byte\n"),
       disallowedAs({"./tab\there: refused: its name holds a character that this system does not "
                     "allow in names",
                     "./del\x7fline\n: refused: its name holds a character that this system does "
                     "not allow in names"})},
      {"refused entries keep their streams' places",
       {{0, 'F', ".."}, {0, 'D', "x/y"}, {2, 'F', "inside"}, {2, 'D', "below"}, {0, 'F', "ok"}},
       {{1, false}, {2, false}, {3, false}},
       false,
       "           3 ok\n"
       "0 directories, 1 file, 3 bytes\n",
       {"./..: refused: unsafe name",
        "./x/y: refused: unsafe name; with it the 2 entries below it"}},
      {"a later name that is the same on this system",
       {{0, 'F', "same"}, {0, 'F', "same"}},
       {{1, false}, {2, false}},
       false,
       "           1 same\n"
       "0 directories, 1 file, 1 byte\n",
       {"./same: refused: it has the same name on this system as ./same, which stays"}},
      {"a parent that names no open directory",
       {{0, 'D', "d"}, {0, 'F', "f"}, {1, 'F', "g"}},
       {{1, false}, {2, false}},
       false,
       "             d/\n"
       "           1 f\n"
       "1 directory, 1 file, 1 byte\n",
       {"./g: refused: the listing is damaged: its parent number 1 names no directory that is "
        "open at this point"}},
      {"more records than streams, and a cut stream",
       {{0, 'F', "a"}, {0, 'F', "b"}, {0, 'F', "c"}},
       {{7, false}, {2, true}},
       false,
       "           7 a\n"
       "           2 b\n"
       "           0 c\n"
       "0 directories, 3 files, 9 bytes\n",
       {"./b: the data section ends inside this file's data", "./b: its data is incomplete",
        "./c: the archive holds no data for this file"}},
      {"more streams than records",
       {{0, 'F', "a"}},
       {{1, false}, {2, false}, {3, false}},
       false,
       "           1 a\n"
       "0 directories, 1 file, 1 byte\n",
       {"2 data streams have no entry in the listing"}},
      {"a listing cut inside a record",
       {{0, 'D', "d"}, {1, 'F', "whole"}, {1, 'F', "cut"}},
       {{1, false}, {1, false}},
       true,
       "             d/\n"
       "           1 d/whole\n"
       "1 directory, 1 file, 1 byte\n",
       {"the archive is truncated inside the listing (record 3)",
        "1 data stream has no entry in the listing"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listed(c.records, c.streams, c.truncate), c.lines) << c.what;
    EXPECT_EQ(reporter.losses, c.messages) << c.what;
  }
}

}  // namespace
}  // namespace vorn
