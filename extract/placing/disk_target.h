// The replay's target when extracting: makes each directory through the
// open directory of its parent, and puts each file's data at its final
// path (file_placing.h) through the writer lane (writer_lane.h), taking it
// from the stream store; data that reaches no final path stays in a
// temporary file, and every message names the file that holds it.
//
// What callers may rely on:
//  - One verbose line per entry, "!D!parent!path!" before a directory is
//    made and "!type!parent!path!tempname!" after a file's data is in
//    place (or has failed to get there); tempname is the temporary file of
//    the stream's own number, wherever the data came from.
//  - Nothing that stands in the base is followed: a directory whose place
//    holds a link or a file is refused (DirectoryMade says why), and files
//    are only ever created exclusively and moved over what stands at their
//    names (file_placing.h).
//  - What this run made is never removed or replaced: a name that reaches
//    an entry of the directory's `made` is handed back to the loop
//    (kMadeByThisRun for a directory, ReplayLoop::refuseAsMade for a
//    file), which refuses it. On Windows this rests on a second look (a
//    directory's handle is its path there, directories.h): a junction put
//    in the place of a directory after it was made and looked at would be
//    followed by what is made inside it.
//  - A file whose pool data cannot be made at its final path takes the
//    temporary file's way (kept, then renamed), so that what stays behind
//    and what is reported are the same as for a stream that came in a
//    temporary file; but for want of room (a full disk, a quota used up),
//    where keeping would need room too: that data is lost, and only
//    counted, for the one message that `keepUnclaimed` says last. A file
//    that a writer found no room for is tried once more in its turn.
//  - Every word of the run, from the start of the data phase on, goes
//    through `reporter()`, the lane's ordered reporter: with writers
//    started (`startWriters`) files below the base are placed on them and
//    finished later, in the listing's order, and what is printed, kept and
//    made is what one thread gives. Files of the base itself, where the
//    temporary files live, are placed on the main thread.
//  - A dropped stream (`drop`, `dropFrom`: a file not extracted) leaves
//    nothing behind: its temporary file, where it has one, is removed at
//    once; what it has in the pool is given back with the pool.
//  - Data is kept (`keep`, `keepUnclaimed`) only after every file handed
//    over before has been finished, so temporary names are given in the
//    listing's order; a top-level name that may reach a temporary file is
//    cleared the same way.
#ifndef VORN_EXTRACT_PLACING_DISK_TARGET_H
#define VORN_EXTRACT_PLACING_DISK_TARGET_H

#include <cstdint>

#include "extract/placing/file_placing.h"
#include "extract/placing/writer_lane.h"
#include "extract/replay/replay_messages.h"
#include "extract/replay/replay_target.h"
#include "extract/staging/stream_store.h"
#include "extract/staging/temp_name.h"
#include "report/reporter.h"

namespace vorn {

class DiskTarget final : public ReplayTarget, private PlacingFinisher {
 public:
  // `base` is the text of the base directory the store works in; what the
  // target says goes, in order, to `console` in the end.
  void setUp(const char* base, Reporter* console);
  // The run's one reporter, from the data phase on.
  Reporter* reporter() { return lane_.reporter(); }
  // Before the listing phase: the store the data phase filled, the
  // messages (set up with `reporter()`) and the base's handle.
  void prepare(StreamStore* store, ReplayMessages* messages, DirectoryStream* baseDir);
  // Up to `writers` threads; none (false) leaves every placing to the
  // main thread, as `writers` 0 does. `spareNames` and `spareMade` hold
  // kPendingDirectories sets each.
  bool startWriters(uint32_t writers, SiblingNames* spareNames, MadeEntries* spareMade);

  void attach(const ReplayLoop& loop) override { loop_ = loop; }
  bool makeWayFor(const char* name, uint32_t ownStream) override;
  DirectoryMade makeDirectory(DirectoryStream* parent, MadeEntries& made,
                              const ListingRecord& record, const char* path) override;
  void closeDirectory(DirectoryStream* dir, SiblingNames** names, MadeEntries** made) override;
  void placeFile(DirectoryStream* dir, MadeEntries& made, const ListingRecord& record,
                 const char* path, uint32_t stream, const char* storedName) override;
  KeptData keep(uint32_t stream) override;
  void drop(uint32_t stream) override;
  void dropFrom(uint32_t first) override;
  void keepUnclaimed(uint32_t first, const char* what) override;
  void beforeRecord() override;
  void finishAll() override;

 private:
  Placed finish(const FileJob& job, const char* path, uint32_t directoryLength,
                const Placed& placed) override;
  // Pool data after its placing; `data` becomes its temporary file's when
  // it takes that way.
  Placed afterPending(const FileJob& job, const char* path, StreamData* data, const Placed& first);
  Placed afterMove(const char* path, const StreamData& data, const Placed& placed);
  // What the data's kind says before any placing: no data, or lost.
  bool reportUnplaceable(const char* path, uint32_t stream, const StreamData& data);
  // The end of a file's record that was placed or reported: cuts, the
  // store, the verbose line.
  void finishFile(uint8_t type, uint32_t parentNumber, const char* path, uint32_t stream,
                  const StreamData& data, Placed::Result result);
  KeptData keepData(uint32_t stream);
  void sayNoRoom();

  StreamStore* store_;
  ReplayMessages* messages_;
  ReplayLoop loop_;
  Reporter* reporter_;
  TempPath paths_;
  DirectoryStream* baseDir_;
  WriterLane lane_;
};

}  // namespace vorn

#endif
