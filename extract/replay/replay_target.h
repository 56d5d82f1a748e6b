// What the record loop (listing_replay.h) does with an entry it has
// accepted: the disk target makes directories and places files
// (disk_target.h), the list target prints them (list_target.h). The loop
// decides; a target carries out, and words what only it can know.
#ifndef VORN_EXTRACT_REPLAY_REPLAY_TARGET_H
#define VORN_EXTRACT_REPLAY_REPLAY_TARGET_H

#include <cstdint>

#include "extract/replay/replay_messages.h"
#include "format/listing_record.h"
#include "platform/directories.h"

namespace vorn {

struct DirectoryMade {
  enum Result {
    kOpened,           // `dir` is the directory (null for a target that makes none)
    kLinkStandsThere,  // a link stands at its place, and links are not followed
    kCannotCreate,     // `reason` (errno) says why
  };
  Result result;
  DirectoryStream* dir;
  int reason;
};

class ReplayTarget {
 public:
  // Before a top-level entry takes `name`. False when the way cannot be
  // cleared (reported); the entry is then refused.
  virtual bool makeWayFor(const char* name, uint32_t firstPending) = 0;
  // The directory `record` inside `parent`, its full path `path`.
  virtual DirectoryMade makeDirectory(DirectoryStream* parent, const ListingRecord& record,
                                      const char* path) = 0;
  virtual void closeDirectory(DirectoryStream* dir) = 0;
  // The file `record` inside `dir`, its full path `path`, with the data of
  // `stream`.
  virtual void placeFile(DirectoryStream* dir, const ListingRecord& record, const char* path,
                         uint32_t stream) = 0;
  // The data of a refused file, or of one below a refused directory: where
  // it stays.
  virtual KeptData keep(uint32_t stream) = 0;
  // The streams from `first` on that no record took; `what` says why in
  // one message (null: nothing is said).
  virtual void keepUnclaimed(uint32_t first, const char* what) = 0;

 protected:
  ~ReplayTarget() = default;
};

}  // namespace vorn

#endif
