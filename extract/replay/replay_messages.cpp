/*
 * Words the messages of a replay and hands them to the Reporter. Messages about a single file go
 * out at once, but a refused directory is held open: startRefusal stores its text, passOver counts
 * what is skipped below it, and endRefusal sends one message for it all. Files without data are
 * named up to a limit and the rest summed up by finish. setUp has to come first, as it supplies
 * the reporter and the base. Reasons and places are returned as pointers into member buffers, so
 * each text lasts only until its buffer is written again.
 */
#include "extract/replay/replay_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/results.h"

namespace vorn {

namespace {

// How much of a name a message shows.
constexpr uint32_t kShownName = 255;

// Used as the precision of "%.*s", which wants an int and also bounds how much of the name is
// read. A name of 255 bytes is shown whole; one of 300 is cut to 255 and moreOf adds the dots.
int shownLength(uint32_t nameLength) {
  return static_cast<int>(nameLength < kShownName ? nameLength : kShownName);
}

const char* moreOf(uint32_t nameLength) {
  return nameLength > kShownName ? "..." : "";
}

int shownLength(const ListingRecord& record) {
  return shownLength(record.nameLength);
}

const char* moreOf(const ListingRecord& record) {
  return moreOf(record.nameLength);
}

}  // namespace

const char kStreamsWithoutEntries[] = "data streams have no entry in the listing";

// Compares the phrase by its text, not its address. Only this phrase has a singular here; another
// one comes back unchanged even for a count of 1.
const char* phraseFor(uint32_t count, const char* what) {
  if (count == 1 && std::strcmp(what, kStreamsWithoutEntries) == 0)
    return "data stream has no entry in the listing";
  return what;
}

// The first number sets both ends, so low and high mean nothing while count is 0. Adding 5, 3 and
// 9 gives low 3, high 9 and count 3; a number added twice is counted twice.
void TempRange::add(uint32_t number) {
  if (count == 0 || number < low) low = number;
  if (count == 0 || number > high) high = number;
  ++count;
}

void ReplayMessages::setUp(const char* base, Reporter* reporter) {
  reporter_ = reporter;
  // noRoom prints through this pointer, so the caller's string must stay valid until then.
  base_ = base;
  paths_.setBase(base);
  filesWithoutData_ = 0;
  // A refusal still open from before is dropped here without its message; endRefusal has to run
  // first if it is to be reported.
  refusal_.open = false;
}

// Shares reason_ with sameNameAs, so the returned text must be used, for example passed to a
// refusal, before either is called again.
const char* ReplayMessages::parentNotOpen(uint32_t parentNumber) {
  std::snprintf(reason_, sizeof reason_,
                "the listing is damaged: its parent number %u names no directory that is open "
                "at this point",
                static_cast<unsigned>(parentNumber));
  return reason_;
}

const char* ReplayMessages::sameNameAs(const char* directory, uint32_t directoryLength,
                                       const char* earlier) {
  std::snprintf(reason_, sizeof reason_,
                "it has the same name on this system as %.*s/%s, which stays",
                static_cast<int>(directoryLength), directory, earlier);
  return reason_;
}

void ReplayMessages::refuseFile(const char* directory, const ListingRecord& record,
                                const char* reason, const KeptData& kept) {
  refuseFileNamed(directory, static_cast<uint32_t>(std::strlen(directory)), record.name,
                  record.nameLength, reason, kept);
}

// The directory is printed by its length, so it may be the front part of a longer path with no NUL
// after it.
void ReplayMessages::refuseFileNamed(const char* directory, uint32_t directoryLength,
                                     const char* name, uint32_t nameLength, const char* reason,
                                     const KeptData& kept) {
  int dirShown = static_cast<int>(directoryLength);
  int shown = shownLength(nameLength);
  const char* more = moreOf(nameLength);
  // The number in `kept` is read only for kStays; for the other fates it need not be set.
  switch (kept.fate) {
    case KeptData::kUnasked:
      reporter_->loss("%.*s/%.*s%s: refused: %s", dirShown, directory, shown, name, more, reason);
      return;
    case KeptData::kNoStream:
      reporter_->loss("%.*s/%.*s%s: refused: %s; the archive holds no data for it", dirShown,
                      directory, shown, name, more, reason);
      return;
    case KeptData::kLost:
      reporter_->loss("%.*s/%.*s%s: refused: %s; its data is lost", dirShown, directory, shown,
                      name, more, reason);
      return;
    case KeptData::kStays:
      reporter_->loss("%.*s/%.*s%s: refused: %s; its data is kept in %s", dirShown, directory,
                      shown, name, more, reason, paths_.of(kept.number));
      return;
    case KeptData::kEmpty:
      reporter_->loss("%.*s/%.*s%s: refused: %s; it is empty: nothing is lost but its name",
                      dirShown, directory, shown, name, more, reason);
      return;
  }
}

void ReplayMessages::startRefusal(uint32_t number, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  // Formatting now means the caller's path and name need not last until endRefusal. A text longer
  // than the buffer is cut, not overrun.
  std::vsnprintf(refusal_.text, sizeof refusal_.text, format, args);
  va_end(args);
  // There is room for one refusal: starting another overwrites the text and counts of one that
  // endRefusal has not sent yet.
  refusal_.open = true;
  refusal_.number = number;
  refusal_.entries = 0;
  // Resetting the count is enough, since TempRange::add takes both ends from the first number it
  // then gets.
  refusal_.kept.count = 0;
}

void ReplayMessages::refuseDirectory(uint32_t number, const char* directory,
                                     const ListingRecord& record, const char* reason) {
  startRefusal(number, "%s/%.*s%s: refused: %s", directory, shownLength(record), record.name,
               moreOf(record), reason);
}

void ReplayMessages::refuseDirectoryNamed(uint32_t number, const char* directory, const char* name,
                                          const char* reason) {
  startRefusal(number, "%s/%s: refused: %s", directory, name, reason);
}

void ReplayMessages::refuseLinkedDirectory(uint32_t number, const char* path) {
  startRefusal(number, "%s: %s", path,
               "refused: a symbolic link stands there (links in the base are not followed)");
}

void ReplayMessages::refuseUnmadeDirectory(uint32_t number, const char* path, int reason) {
  startRefusal(number, "%s: cannot create directory: %s", path, errorText(reason));
}

// Each skipped entry is counted, but only data that stays in a temporary file enters the range.
// Three entries with one such file end as "the 3 entries below it, the data of the file among
// them".
void ReplayMessages::passOver(const KeptData* kept) {
  ++refusal_.entries;
  if (kept && kept->fate == KeptData::kStays) refusal_.kept.add(kept->number);
}

const char* ReplayMessages::placeOf(const TempRange& range, bool countSpread) {
  char high[kTempNameLength + 1];
  // Only the low end is given as a whole path; the high end is the bare temporary name.
  tempName(high, range.high);
  const char* low = paths_.of(range.low);
  // The range has no gaps when its width equals its count, given that each number was added once:
  // 4, 5, 6 has width 3 and count 3 and reads "to", while 4, 6, 9 has width 6 and reads "between".
  // The single file is tested first, as it would also pass the width test. endRefusal passes false
  // for countSpread because its own sentence already gives the number of files.
  if (range.count == 1)
    std::snprintf(place_, sizeof place_, "%s", low);
  else if (range.high - range.low + 1 == range.count)
    std::snprintf(place_, sizeof place_, "%s to %s", low, high);
  else if (countSpread)
    std::snprintf(place_, sizeof place_, "%u temporary files between %s and %s",
                  static_cast<unsigned>(range.count), low, high);
  else
    std::snprintf(place_, sizeof place_, "temporary files between %s and %s", low, high);
  return place_;
}

// One message for a refused directory and everything below it.
void ReplayMessages::endRefusal() {
  // Makes a call with nothing open, or a second call in a row, send nothing.
  if (!refusal_.open) return;
  refusal_.open = false;
  unsigned entries = static_cast<unsigned>(refusal_.entries);
  const char* entriesWord = entries == 1 ? "entry" : "entries";
  const TempRange& kept = refusal_.kept;
  if (entries == 0) {
    reporter_->loss("%s", refusal_.text);
  } else if (kept.count == 0) {
    reporter_->loss("%s; with it the %u %s below it", refusal_.text, entries, entriesWord);
  } else if (kept.count == 1) {
    reporter_->loss("%s; with it the %u %s below it, the data of the file among them is kept in %s",
                    refusal_.text, entries, entriesWord, placeOf(kept, false));
  } else {
    reporter_->loss(
        "%s; with it the %u %s below it, the data of the %u files among them is kept in %s",
        refusal_.text, entries, entriesWord, static_cast<unsigned>(kept.count),
        placeOf(kept, false));
  }
}

void ReplayMessages::truncated(uint32_t number) {
  reporter_->loss("the archive is truncated inside the listing (record %u)",
                  static_cast<unsigned>(number));
}

// Once the streams have run out, every later file record has none: the
// first ones are named, the rest counted in one message at the end (a
// crafted listing may hold millions of them).
void ReplayMessages::noData(const char* path) {
  // The count goes on past the limit though nothing more is named, because finish works out the
  // remainder from it.
  if (++filesWithoutData_ <= kNamedFilesWithoutData)
    reporter_->loss("%s: the archive holds no data for this file", path);
}

void ReplayMessages::dataCut(const char* where) {
  reporter_->loss("%s: the data section ends inside this file's data", where);
}

void ReplayMessages::incomplete(const char* path) {
  reporter_->loss("%s: its data is incomplete", path);
}

void ReplayMessages::unclaimed(uint32_t streams, const char* what, const TempRange& kept,
                               uint32_t empty) {
  // A null phrase silences the message, and so does having neither kept nor empty streams to tell
  // of.
  if (!what || (kept.count == 0 && empty == 0)) return;
  unsigned count = static_cast<unsigned>(streams);
  what = phraseFor(streams, what);
  // Nothing was kept, so the streams told of are the empty ones: one stream, also empty, gives "1
  // data stream has no entry in the listing; it is empty".
  if (kept.count == 0) {
    reporter_->loss("%u %s; %s empty", count, what, empty == 1 ? "it is" : "they are all");
    return;
  }
  // Stays an empty string when no stream was empty, so the message below needs no second form.
  char emptyNote[64] = "";
  if (empty > 0)
    std::snprintf(emptyNote, sizeof emptyNote, " (%u of them are empty and take no file)",
                  static_cast<unsigned>(empty));
  reporter_->loss("%u %s%s; their data is kept in %s", count, what, emptyNote, placeOf(kept, true));
}

void ReplayMessages::dataSectionCut(const TempRange& kept) {
  if (kept.count == 0)
    reporter_->loss("the archive is truncated: it ends inside the data section");
  else
    reporter_->loss(
        "the archive is truncated: it ends inside the data section; the data of its files is "
        "kept in %s",
        placeOf(kept, true));
}

void ReplayMessages::notMoved(const char* path, uint32_t number, int reason) {
  reporter_->loss("%s: cannot move it there: %s; its data is kept in %s", path, errorText(reason),
                  paths_.of(number));
}

void ReplayMessages::notCreated(const char* path, uint32_t number, int reason) {
  reporter_->loss("%s: cannot create it: %s; its data is kept in %s", path, errorText(reason),
                  paths_.of(number));
}

void ReplayMessages::keptDataMoved(const char* name, uint32_t from, uint32_t to) {
  char kept[kPathBufferSize];
  // Copied so that the later calls to paths_.of cannot change the path shown as the old place.
  std::snprintf(kept, sizeof kept, "%s", paths_.of(from));
  // The base and its "/" are what a temporary path holds before the name.
  const char* base = paths_.of(0);
  // Taking the name's length off a whole temporary path leaves the base with its separator: for a
  // base "out" that is 4 characters, "out/".
  int baseLength = static_cast<int>(std::strlen(base) - kTempNameLength);
  // The 256 bytes beyond a path's size leave room for the at most 255 characters of the name and
  // the NUL.
  char entry[kPathBufferSize + 256];
  std::snprintf(entry, sizeof entry, "%.*s%.255s", baseLength, base, name);
  reporter_->note("%s is an entry of the archive: the data kept in %s is now kept in %s", entry,
                  kept, paths_.of(to));
}

// Belongs after the last noData call. The count is not reset here but in setUp, so a second call
// would send the same message again.
void ReplayMessages::finish() {
  if (filesWithoutData_ > kNamedFilesWithoutData)
    reporter_->loss("%u more files for which the archive holds no data",
                    static_cast<unsigned>(filesWithoutData_ - kNamedFilesWithoutData));
}

void ReplayMessages::noRoom(uint32_t files, NoRoom shortage) {
  // Without a shortage the files' failures are not told here, and a shortage that cost no file is
  // not worth a message.
  if (files == 0 || shortage == NoRoom::kNo) return;
  // The part about the files is worded once and then joined to whichever cause applies; a shortage
  // other than the quota is told as a full file system.
  char count[96];
  if (files == 1)
    std::snprintf(count, sizeof count, "1 file could not be written; its data is lost");
  else
    std::snprintf(count, sizeof count, "%u files could not be written; their data is lost",
                  static_cast<unsigned>(files));
  if (shortage == NoRoom::kQuota)
    reporter_->loss("the disk quota of %s is used up: %s", base_, count);
  else
    reporter_->loss("the file system of %s is full: %s", base_, count);
}

}  // namespace vorn
