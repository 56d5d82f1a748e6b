// Which entries of an archive an extraction takes: those the PATHs name,
// with everything below them (every entry when no PATH is given), less
// those the exclusion patterns leave out, with everything below them. The
// listing is walked record by record; the walk keeps the archive's tree on
// a stack of its own, apart from the replay's refusals, so that a record
// is judged by its place in the archive alone, the same way on every walk.
//
// What callers may rely on:
//  - `judge` is given every record of the listing in order, after
//    `restart`; two walks over the same records give the same verdicts.
//  - An entry is taken when its path, or that of a directory above it, is
//    a PATH (member_paths.h; one with a trailing "/" names a directory
//    only), and neither it nor a directory above it is excluded.
//  - The directories on the way to a PATH are not taken when their record
//    comes: the first taken entry below them hands them on (`pending`, then
//    `deferred`), from the top down, so a PATH that names nothing makes
//    nothing, and no directory is made that holds nothing taken.
//  - A record whose parent number names no directory open at that point
//    (a damaged listing) has no path: it is taken only when no PATH is
//    given (the replay refuses it then, as a full extraction does). So is
//    everything below a directory too deep or too long for the walk's
//    stack when no PATH decides otherwise: it goes with that directory.
//  - A PATH is met when an entry of that path is in the listing, whether
//    or not it is taken (it may be excluded) or refused.
#ifndef VORN_EXTRACT_SELECTION_ENTRY_SELECTION_H
#define VORN_EXTRACT_SELECTION_ENTRY_SELECTION_H

#include <cstdint>
#include <string_view>
#include <vector>

#include "extract/selection/member_paths.h"
#include "format/archive_format.h"
#include "format/listing_record.h"
#include "report/reporter.h"
#include "select/path_pattern.h"

namespace vorn {

// What the command line asks for: the PATH arguments as typed, and the
// patterns that leave entries out (null or empty: none).
struct Selection {
  const char* const* paths;
  uint32_t pathCount;
  const PatternSet* excluded;
};

struct SelectionVerdict {
  bool take;
  // Taken: the directories on the way to it still to be replayed before it.
  uint32_t pending;
};

// One directory the walk handed on, as its record had it.
struct DeferredDirectory {
  uint32_t number;
  uint32_t parentNumber;
  const char* name;  // not NUL-terminated; valid until the next `judge`
  uint32_t nameLength;
};

class EntrySelection {
 public:
  void setUp(const Selection& selection);
  // Whether every entry is taken (nothing to select or leave out).
  bool takesAll() const { return paths_.empty() && !excluded_; }
  bool hasPaths() const { return !paths_.empty(); }

  void restart();
  SelectionVerdict judge(const ListingRecord& record, uint32_t number);
  // The `index`-th (from 0) of the `pending` directories of the last
  // verdict, the top one first.
  DeferredDirectory deferred(uint32_t index) const;

  // Says "PATH: not in the archive" for every PATH that no walk met, once
  // for each, in the order they were given.
  void reportMissing(Reporter* reporter) const;

 private:
  enum class Reach : uint8_t {
    kNone,      // nothing below it is named
    kOnTheWay,  // a directory above a PATH
    kWhole,     // named, or below a name
  };
  struct Level {
    uint32_t number;
    uint32_t parentNumber;
    uint32_t nameStart;  // in `path_`
    uint32_t nameLength;
    Reach reach;
    bool excluded;
    bool handedOn;  // taken, or handed on before a taken entry
  };
  struct Named {
    MemberPath path;
    const char* typed;
    bool met;
    uint32_t order;  // its place on the command line
  };

  Reach reachOf(uint32_t length, bool isDirectory);
  bool excludes(uint32_t length, uint32_t nameStart, bool isDirectory);
  SelectionVerdict judgeOrphan(const ListingRecord& record, uint32_t number);

  // The PATHs sorted by their text, for the binary searches.
  std::vector<Named> paths_;
  const PatternSet* excluded_;  // null: nothing is left out
  Reach rootReach_;

  Level levels_[kMaxDepth + 1];
  uint32_t depth_;
  uint32_t pendingFrom_;  // the last verdict's first pending level
  // A directory the stack cannot hold, and the verdict everything below it
  // shares: its records have parent numbers from its own on.
  bool opaque_;
  uint32_t opaqueNumber_;
  bool opaqueTakes_;
  char path_[kPathBufferSize + 1];
};

}  // namespace vorn

#endif
