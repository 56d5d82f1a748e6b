// The second phase of extraction, and of listing: the record loop. It
// reads the listing records, keeps the stack of the directories whose
// subtrees are still open and the path text of the entry at hand, decides
// for each entry whether it is taken, and hands what it takes to a target
// (replay_target.h): the disk target makes and places, the list target
// prints.
//
// What callers may rely on:
//  - Set up with `setUp` after `initCoroutine`; input through window slot
//    0, no output. The stage yields kNeedInput for more of the archive and
//    finishes when the input ends, at a record boundary or (reported as a
//    truncated archive) inside a record; `finish` then ends what is open.
//  - Every path stays inside the base: a record is refused when its parent
//    number names no open directory, when the entry checks refuse it
//    (entry_check.h: unsafe, device or unholdable names, names without a
//    NUL, paths that do not fit, directories deeper than kMaxDepth), when
//    an earlier entry of the same directory already has the same name on
//    this system (the first one stays), when its name reaches on disk an
//    entry this run made in that directory (case-insensitive file systems,
//    Windows short names: the first one stays, recognised by its identity),
//    and when a top-level entry would land on a temporary file of this run
//    that holds data and cannot be moved aside. A
//    refused directory is refused with everything below it. Every refusal
//    is worded by ReplayMessages.
//  - The k-th file record takes the k-th stream, refused or not; `files`
//    tells how many file records there were.
//  - `finish` has the target finish everything it handed on before the
//    closing count of files without data is said.
//  - The target gets each directory through the open directory of its
//    parent (the base's for a top-level one).
//  - With a selection (`select`), only the records it takes are replayed,
//    each as a full replay would; a directory on the way to a taken entry
//    is replayed right before the first such entry. A record it does not
//    take is passed by: nothing is said or made for it, its name takes no
//    place among its siblings', and the target drops its stream (`drop`).
#ifndef VORN_EXTRACT_REPLAY_LISTING_REPLAY_H
#define VORN_EXTRACT_REPLAY_LISTING_REPLAY_H

#include <cstdint>

#include "coro/coroutine.h"
#include "extract/replay/made_entries.h"
#include "extract/replay/replay_messages.h"
#include "extract/replay/replay_target.h"
#include "extract/replay/sibling_names.h"
#include "extract/selection/entry_selection.h"
#include "format/archive_format.h"
#include "format/listing_record.h"
#include "platform/directories.h"

namespace vorn {

struct ListingReplay : Coroutine {
  // `base` must be shorter than kPathBufferSize - 1 - kTempNameLength; it
  // is the text every path starts with. `baseDirectory` is handed to the
  // target for top-level entries (null when the target makes nothing).
  // `nameSets` and `madeSets` hold kMaxDepth + 1 sets each: the base's,
  // then one per level.
  void setUp(const char* base, DirectoryStream* baseDirectory, SiblingNames* nameSets,
             MadeEntries* madeSets, ReplayTarget* replayTarget, ReplayMessages* replayMessages);
  // Only what `selection` takes is replayed (null: every record).
  void select(EntrySelection* selection) { selection_ = selection; }
  void run();
  // Reports a refusal still open and closes every directory of the stack.
  void finish();

  uint32_t files() const { return fileCounter_; }
  uint32_t records() const { return recordCounter_; }

 private:
  static void refuseAsMade(void* loop, const char* path, uint32_t directoryLength, const char* name,
                           uint32_t nameLength, const char* earlier, const KeptData& kept);
  void handleRecord();
  void handleTaken(uint32_t number);
  void passBy();
  void replayDeferred(const DeferredDirectory& directory);
  const char* refusalReason();
  void pop(uint32_t parentNumber);
  void replayDirectory(uint32_t number);
  void replayFile();
  void push(uint32_t number, DirectoryStream* dir);
  void remember(const FileIdentity& identity);
  const char* refusedAsMade(const char* earlier);
  DirectoryStream* currentDir() { return stackCount_ ? stackDirs_[stackCount_ - 1] : baseDir_; }

  ListingRecord record_;  // the record being handled
  ListingRecord held_;    // the record read, while a deferred directory is handled
  EntrySelection* selection_;
  uint32_t recordCounter_;
  uint32_t fileCounter_;
  // The directory stack: for each open directory, the path length to go
  // back to when it is popped (its parent's), its record number and its
  // handle.
  uint32_t stackCount_;
  uint32_t stackPrefixLengths_[kMaxDepth];
  uint32_t stackRecordNumbers_[kMaxDepth];
  DirectoryStream* stackDirs_[kMaxDepth];
  // The base, "/" and a name for each open directory, then "/" and the
  // record's name; `prefixLength_` bytes are the directories' part.
  char path_[kPathBufferSize];
  uint32_t prefixLength_;
  DirectoryStream* baseDir_;
  // Per level, the identities of the entries this run made or entered in
  // that directory, each with its name's spelling in `levelNames_`. The sets
  // of each level are pointed to: a target that still works in a
  // directory the loop leaves keeps that directory's and gives others.
  SiblingNames* levelNames_[kMaxDepth + 1];
  MadeEntries* levelMade_[kMaxDepth + 1];
  const char* takenName_;  // the record's name as `levelNames_` keeps it
  // A refusal's reason, the loop's own: the target may word earlier
  // records' refusals (through ReplayMessages) while the loop keeps data.
  char reason_[kPathBufferSize + 256];
  ReplayTarget* target_;
  ReplayMessages* messages_;
};

}  // namespace vorn

#endif
