// The replay's target when extracting: makes each directory through the
// open directory of its parent, and puts each file's data at its final
// path (file_placing.h), taking it from the stream store; data that
// reaches no final path stays in a temporary file, and every message names
// the file that holds it.
//
// What callers may rely on:
//  - One verbose line per entry on the console, "!D!parent!path!" before
//    a directory is made and "!type!parent!path!tempname!" after a file's
//    data is in place (or has failed to get there); tempname is the
//    temporary file of the stream's own number, wherever the data came
//    from.
//  - Nothing that stands in the base is followed: a directory whose place
//    holds a link or a file is refused (DirectoryMade says why), and files
//    are only ever created exclusively and moved over what stands at their
//    names (file_placing.h).
//  - What this run made is never removed or replaced: a name that reaches
//    an entry of the directory's `made` is handed back to the loop
//    (kMadeByThisRun), which refuses it. On Windows this rests on a second
//    look (a directory's handle is its path there, directories.h): a
//    junction put in the place of a directory after it was made and looked
//    at would be followed by what is made inside it.
//  - A file whose pool data cannot be written at its final path takes the
//    temporary file's way (kept, then renamed), so that what stays behind
//    and what is reported are the same as for a stream that came in a
//    temporary file.
#ifndef VORN_EXTRACT_REPLAY_DISK_TARGET_H
#define VORN_EXTRACT_REPLAY_DISK_TARGET_H

#include <cstdint>

#include "extract/replay/file_placing.h"
#include "extract/replay/replay_messages.h"
#include "extract/replay/replay_target.h"
#include "extract/reporter.h"
#include "extract/staging/stream_store.h"
#include "extract/staging/temp_name.h"

namespace vorn {

class DiskTarget final : public ReplayTarget {
 public:
  // `base` is the text of the base directory the store works in.
  void setUp(const char* base, StreamStore* store, ReplayMessages* messages, Reporter* reporter);

  bool makeWayFor(const char* name, uint32_t ownStream) override;
  DirectoryMade makeDirectory(DirectoryStream* parent, MadeEntries& made,
                              const ListingRecord& record, const char* path) override;
  void closeDirectory(DirectoryStream* dir) override;
  FilePlaced placeFile(DirectoryStream* dir, MadeEntries& made, const ListingRecord& record,
                       const char* path, uint32_t stream) override;
  KeptData keep(uint32_t stream) override;
  void keepUnclaimed(uint32_t first, const char* what) override;

 private:
  // Where one file's placing stands: what to tell the store and the loop.
  struct Placing {
    Settled settled;
    uint32_t keptIn;  // kKept: the temporary file that keeps its data
    FilePlaced placed;
  };
  static Placing placingOf(const Placed& placed, uint32_t keptIn);
  Placing writePending(DirectoryStream* dir, MadeEntries& made, const char* name, const char* path,
                       uint32_t stream, const StreamData& data);
  Placing move(DirectoryStream* dir, MadeEntries& made, const char* name, const char* path,
               uint32_t stream, const StreamData& data);

  StreamStore* store_;
  ReplayMessages* messages_;
  Reporter* reporter_;
  TempPath paths_;
};

}  // namespace vorn

#endif
