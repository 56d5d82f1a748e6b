// What the record loop (listing_replay.h) does with an entry it has
// accepted: the disk target makes directories and places files
// (disk_target.h), the list target prints them (list_target.h). The loop
// decides; a target carries out, and words what only it can know.
#ifndef VORN_EXTRACT_REPLAY_REPLAY_TARGET_H
#define VORN_EXTRACT_REPLAY_REPLAY_TARGET_H

#include <cstdint>

#include "extract/replay/made_entries.h"
#include "extract/replay/replay_messages.h"
#include "extract/replay/sibling_names.h"
#include "format/listing_record.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

// No stream of its own: a directory's record.
constexpr uint32_t kNoOwnStream = 0xFFFFFFFFu;

struct DirectoryMade {
  enum Result {
    kOpened,           // `dir` is the directory (null for a target that makes none)
    kLinkStandsThere,  // a link stands at its place, and links are not followed
    kCannotCreate,     // `reason` (errno) says why
    kMadeByThisRun,    // its name reaches the entry `earlier` of the parent's `made`
  };
  Result result;
  DirectoryStream* dir;
  int reason;
  FileIdentity identity;  // kOpened: the directory's (invalid when not looked at)
  const char* earlier;
};

// What a target tells the record loop of a file record it finished after
// `placeFile` had returned (listing_replay.h): the one kind of record that
// is refused once its placing has been tried.
struct ReplayLoop {
  // The file `name` (`nameLength` bytes) in the directory that is the
  // first `directoryLength` bytes of `path`: its name reached, on disk,
  // the entry `earlier` (null: not known) that this run made there, and
  // nothing was done; its data is `kept`. Said in the record's place.
  void (*refuseAsMade)(void* loop, const char* path, uint32_t directoryLength, const char* name,
                       uint32_t nameLength, const char* earlier, const KeptData& kept);
  void* loop;
};

class ReplayTarget {
 public:
  // The loop that replays onto this target, before its first record.
  virtual void attach(const ReplayLoop&) {}
  // Before a top-level entry takes `name`; `ownStream` is the file's own
  // stream (kNoOwnStream for a directory). False when the way cannot be
  // cleared (reported); the entry is then refused.
  virtual bool makeWayFor(const char* name, uint32_t ownStream) = 0;
  // The directory `record` inside `parent`, its full path `path`. `made`
  // holds the entries this run made in `parent`: a name that reaches one
  // of them on disk is not taken.
  virtual DirectoryMade makeDirectory(DirectoryStream* parent, MadeEntries& made,
                                      const ListingRecord& record, const char* path) = 0;
  // The loop leaves `dir`, whose sets are `*names` and `*made`: a target
  // that still works in the directory keeps them (and the directory open)
  // and gives the loop empty ones in their place.
  virtual void closeDirectory(DirectoryStream* dir, SiblingNames** names, MadeEntries** made) = 0;
  // The file `record` inside `dir`, its full path `path`, with the data of
  // `stream`; `made` as above, `storedName` the name as the directory's
  // SiblingNames keeps it (null when it is not kept). The target does all
  // the loop would do with the result, now or later and in the listing's
  // order, and says everything in its place: it remembers the file in
  // `made`, and hands a name that reaches an entry of `made` back through
  // ReplayLoop::refuseAsMade.
  virtual void placeFile(DirectoryStream* dir, MadeEntries& made, const ListingRecord& record,
                         const char* path, uint32_t stream, const char* storedName) = 0;
  // Before each record, and before the loop's own end: a target that
  // finishes records later may catch up here. This, `keep`, `makeWayFor`,
  // `makeDirectory`, `placeFile` and `finishAll` may finish earlier
  // records (and call `refuseAsMade`): the loop holds no text of
  // ReplayMessages across them.
  virtual void beforeRecord() {}
  // The loop is done with the base, after every directory's
  // `closeDirectory`; `names` holds the names taken at the top.
  virtual void leaveBase(SiblingNames* /*names*/) {}
  // Everything handed on is finished.
  virtual void finishAll() {}
  // The data of a refused file, or of one below a refused directory: where
  // it stays.
  virtual KeptData keep(uint32_t stream) = 0;
  // The data of a file record that is not extracted (not selected): it is
  // not needed, and nothing is said of it. By default it is passed over as
  // `keep` passes over it; a target that keeps data drops it instead.
  virtual void drop(uint32_t stream) { keep(stream); }
  // The same for every stream from `first` on that no record took.
  virtual void dropFrom(uint32_t /*first*/) {}
  // The streams from `first` on that no record took; `what` says why in
  // one message (null: the data section ended before the listing, and the
  // message says so).
  virtual void keepUnclaimed(uint32_t first, const char* what) = 0;

 protected:
  ~ReplayTarget() = default;
};

}  // namespace vorn

#endif
