/*
 * Pins down, word for word, the losses that ReplayMessages hands to its Reporter. One recording
 * reporter and one ReplayMessages serve all the tests, so `start` has to run before each case to
 * empty the recorded losses and set the base to "out". Small helpers build the records and
 * temporary file ranges that the calls take. The table-driven tests compare the whole list of
 * losses, so a surplus or missing message fails just as a wrong word does.
 */
#include "extract/replay/replay_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "report/recording_reporter_test_util.h"

namespace vorn {
namespace {

using testing::RecordingReporter;

RecordingReporter reporter;
ReplayMessages messages;

// The name and its terminating NUL must fit in `record.name`; `nameLength` leaves the NUL out. The
// type is a file's even where the record is passed to `refuseDirectory`, whose expected text
// depends only on the name.
ListingRecord recordOf(const std::string& name) {
  ListingRecord record{};
  record.type = kRecordFile;
  record.nameLength = static_cast<uint32_t>(name.size());
  std::memcpy(record.name, name.c_str(), name.size() + 1);
  return record;
}

// Numbers are added in the order given, so an unsorted list such as {5, 3, 4} must still end as
// count 3, low 3, high 5. An empty list and {0} both have low and high 0; only `count` tells them
// apart.
TempRange rangeOf(const std::vector<uint32_t>& numbers) {
  TempRange range{0, 0, 0};
  for (uint32_t n : numbers) range.add(n);
  return range;
}

void start() {
  reporter.clear();
  messages.setUp("out", &reporter);
}

// The wording turns on whether the kept files fill their range: 3 files from 3 to 5 leave no gap
// and read "to", while 2 files from 2 to 7 leave gaps and read "between", with their number. Empty
// streams take no file, so 3 streams with 2 empty ones name a single temporary file.
TEST(ReplayMessages, UnclaimedStreamsSayWhereTheirDataStays) {
  const char* what = "data streams have no entry in the listing";
  struct Case {
    uint32_t streams;
    const char* what;
    std::vector<uint32_t> kept;
    uint32_t empty;
    std::vector<std::string> said;
  } cases[] = {
      {1,
       what,
       {3},
       0,
       {"1 data stream has no entry in the listing; their data is kept in "
        "out/temp.00000003"}},
      {3,
       what,
       {5, 3, 4},
       0,
       {"3 data streams have no entry in the listing; their data is kept in "
        "out/temp.00000003 to temp.00000005"}},
      {2,
       what,
       {7, 2},
       0,
       {"2 data streams have no entry in the listing; their data is kept in 2 "
        "temporary files between out/temp.00000002 and temp.00000007"}},
      {3,
       what,
       {0},
       2,
       {"3 data streams have no entry in the listing (2 of them are empty and "
        "take no file); their data is kept in out/temp.00000000"}},
      {1, what, {}, 1, {"1 data stream has no entry in the listing; it is empty"}},
      {4, what, {}, 4, {"4 data streams have no entry in the listing; they are all empty"}},
      {2, what, {}, 0, {}},      // nothing kept (lost): nothing to say here
      {2, nullptr, {1}, 1, {}},  // asked to keep them quietly
  };
  for (const Case& c : cases) {
    start();
    messages.unclaimed(c.streams, c.what, rangeOf(c.kept), c.empty);
    EXPECT_EQ(reporter.losses, c.said) << c.streams << " streams, " << c.kept.size() << " kept";
  }
}

// Lost files and files without a stream count as entries but add nothing about data, so a
// directory, a lost file and one with no stream give just "the 3 entries below it". Spread-out
// files are not counted again before "between", since "the 2 files" has already said how many.
TEST(ReplayMessages, ARefusedDirectoryIsOneMessageWithEverythingBelowIt) {
  const KeptData lost{KeptData::kLost, 0, false};
  const KeptData noStream{KeptData::kNoStream, 0, false};
  struct Case {
    std::vector<KeptData> below;  // fate kUnasked stands for a directory
    std::string said;
  } cases[] = {
      {{}, "out/d: refused: unsafe name"},
      {{{KeptData::kUnasked, 0, false}, lost, noStream},
       "out/d: refused: unsafe name; with it the 3 entries below it"},
      {{{KeptData::kStays, 9, false}, {KeptData::kUnasked, 0, false}},
       "out/d: refused: unsafe name; with it the 2 entries below it, the data of the file "
       "among them is kept in out/temp.00000009"},
      {{{KeptData::kStays, 4, false}, lost, {KeptData::kStays, 5, false}},
       "out/d: refused: unsafe name; with it the 3 entries below it, the data of the 2 files "
       "among them is kept in out/temp.00000004 to temp.00000005"},
      {{{KeptData::kStays, 4, false}, {KeptData::kStays, 8, false}},
       "out/d: refused: unsafe name; with it the 2 entries below it, the data of the 2 files "
       "among them is kept in temporary files between out/temp.00000004 and temp.00000008"},
  };
  for (const Case& c : cases) {
    start();
    messages.refuseDirectory(7, "out", recordOf("d"), "unsafe name");
    // Direct children of record 7 have parent number 7, so the boundary itself is inside; 6 is the
    // nearest number outside.
    EXPECT_TRUE(messages.insideRefusal(7));
    EXPECT_TRUE(messages.insideRefusal(100));
    EXPECT_FALSE(messages.insideRefusal(6));
    for (const KeptData& k : c.below)
      messages.passOver(k.fate == KeptData::kUnasked ? nullptr : &k);
    // The entry count and the range of kept files are final only once the subtree has been left,
    // so nothing may be said earlier.
    EXPECT_TRUE(reporter.losses.empty()) << "said before the subtree ended";
    messages.endRefusal();
    // A second message here would make the list two long and fail the comparison below.
    messages.endRefusal();  // once only
    EXPECT_EQ(reporter.losses, std::vector<std::string>{c.said});
    EXPECT_FALSE(messages.insideRefusal(100));
  }
}

// Only the name is cut, not the path before it: of 300 bytes, 255 remain after "out/d/", followed
// by "...". Temporary file numbers appear as eight uppercase hexadecimal digits, so 0x1A becomes
// 0000001A.
TEST(ReplayMessages, ARefusedFileSaysWhatBecameOfItsData) {
  const std::string longName(300, 'n');
  struct Case {
    std::string name;
    KeptData kept;
    std::string said;
  } cases[] = {
      {"f", {KeptData::kUnasked, 0, false}, "out/d/f: refused: why"},
      {"f",
       {KeptData::kNoStream, 0, false},
       "out/d/f: refused: why; the archive holds no data for it"},
      {"f", {KeptData::kLost, 0, false}, "out/d/f: refused: why; its data is lost"},
      {"f",
       {KeptData::kStays, 0x1A, false},
       "out/d/f: refused: why; its data is kept in out/temp.0000001A"},
      {"f",
       {KeptData::kEmpty, 0, false},
       "out/d/f: refused: why; it is empty: nothing is lost but its name"},
      {longName,
       {KeptData::kUnasked, 0, false},
       "out/d/" + longName.substr(0, 255) + "...: refused: why"},
  };
  for (const Case& c : cases) {
    start();
    messages.refuseFile("out/d", recordOf(c.name), "why", c.kept);
    EXPECT_EQ(reporter.losses, std::vector<std::string>{c.said});
  }
}

// Either no files or no shortage is enough to keep it silent, as the first two cases show.
TEST(ReplayMessages, FilesThatFoundNoRoomAreCountedInOneMessage) {
  const struct {
    uint32_t files;
    NoRoom shortage;
    std::vector<std::string> said;
  } cases[] = {
      {0, NoRoom::kFull, {}},
      {3, NoRoom::kNo, {}},
      {1,
       NoRoom::kFull,
       {"the file system of out is full: 1 file could not be written; its data "
        "is lost"}},
      {7203,
       NoRoom::kFull,
       {"the file system of out is full: 7203 files could not be written; "
        "their data is lost"}},
      {2,
       NoRoom::kQuota,
       {"the disk quota of out is used up: 2 files could not be written; their "
        "data is lost"}},
  };
  for (const auto& c : cases) {
    start();
    messages.noRoom(c.files, c.shortage);
    EXPECT_EQ(reporter.losses, c.said) << c.files;
  }
}

TEST(ReplayMessages, FilesWithoutDataAreNamedThenCounted) {
  start();
  for (int i = 0; i < 13; ++i) messages.noData(("out/f" + std::to_string(i)).c_str());
  messages.finish();
  // Thirteen files give ten named messages and one for the remaining 13 - 10 = 3, so eleven in
  // all. The assertion ends the test on a wrong size, before the indexing below could reach past
  // the list.
  ASSERT_EQ(reporter.losses.size(), kNamedFilesWithoutData + 1);
  EXPECT_EQ(reporter.losses.front(), "out/f0: the archive holds no data for this file");
  EXPECT_EQ(reporter.losses[kNamedFilesWithoutData - 1],
            "out/f9: the archive holds no data for this file");
  EXPECT_EQ(reporter.losses.back(), "3 more files for which the archive holds no data");
}

}  // namespace
}  // namespace vorn
