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
//  - With writers started (`startWriters`), the placing of each file
//    below the base goes to a writer thread (placing_pool.h) and the
//    record is finished later (kHandedOn): every line and message, and
//    the store's bookkeeping, on the main thread in the listing's order,
//    through the ordered output (ordered_reporter.h), so that what is
//    printed, kept and made is what one thread gives. Files of the base
//    itself, where the temporary files live, are placed on the main
//    thread. Before a directory is made in a directory whose placings
//    are unfinished, and before a top-level name that may reach a
//    temporary file is cleared, the main thread waits for those.
#ifndef VORN_EXTRACT_PLACING_DISK_TARGET_H
#define VORN_EXTRACT_PLACING_DISK_TARGET_H

#include <cstdint>

#include "extract/placing/file_placing.h"
#include "extract/placing/ordered_output.h"
#include "extract/placing/ordered_reporter.h"
#include "extract/placing/placing_pool.h"
#include "extract/replay/replay_messages.h"
#include "extract/replay/replay_target.h"
#include "extract/staging/stream_store.h"
#include "extract/staging/temp_name.h"
#include "report/reporter.h"

namespace vorn {

class DiskTarget final : public ReplayTarget {
 public:
  // `base` is the text of the base directory the store works in.
  // Everything the target says goes through `reporter()` to `reporter`;
  // `messages` is to be set up with `reporter()` too.
  void setUp(const char* base, StreamStore* store, ReplayMessages* messages, Reporter* reporter);
  Reporter* reporter() { return &ordered_; }
  // Up to `writers` threads; none (false) leaves every placing to the
  // main thread, as `writers` 0 does. `baseDir` is the base's handle;
  // `spareNames` and `spareMade` hold kPendingDirectories sets each.
  bool startWriters(uint32_t writers, DirectoryStream* baseDir, SiblingNames* spareNames,
                    MadeEntries* spareMade);

  bool makeWayFor(const char* name, uint32_t ownStream) override;
  DirectoryMade makeDirectory(DirectoryStream* parent, MadeEntries& made,
                              const ListingRecord& record, const char* path) override;
  void closeDirectory(DirectoryStream* dir, SiblingNames** names, MadeEntries** made) override;
  FilePlaced placeFile(DirectoryStream* dir, MadeEntries& made, const ListingRecord& record,
                       const char* path, uint32_t stream, const char* storedName) override;
  KeptData keep(uint32_t stream) override;
  void keepUnclaimed(uint32_t first, const char* what) override;
  void beforeRecord() override;
  void finishAll() override;

 private:
  // Where one file's placing stands: what to tell the store and the loop.
  struct Placing {
    Settled settled;
    uint32_t keptIn;  // kKept: the temporary file that keeps its data
    FilePlaced placed;
  };
  static Placing placingOf(const Placed& placed, uint32_t keptIn);
  Placing afterPending(DirectoryStream* dir, MadeEntries& made, const char* name, const char* path,
                       uint32_t stream, const Placed& placed);
  Placing move(DirectoryStream* dir, MadeEntries& made, const char* name, const char* path,
               uint32_t stream, const StreamData& data);
  Placing afterMove(const char* path, const StreamData& data, const Placed& placed);
  // What the data's kind says before any placing: no data, or lost.
  bool reportUnplaceable(const char* path, uint32_t stream, const StreamData& data);
  // The end of a file's record that was placed or reported: cuts, the
  // store, the verbose line.
  void finishFile(uint8_t type, uint32_t parentNumber, const char* path, uint32_t stream,
                  const StreamData& data, const Placing& done);
  FilePlaced placeNow(DirectoryStream* dir, MadeEntries& made, const ListingRecord& record,
                      const char* path, uint32_t stream);

  // With writers: the ordered output.
  static void makeRoom(void* target);
  void retireOldest();
  void retireReady();
  void drainAll();
  void awaitIdle(DirectoryStream* dir);
  void finishPlacing(uint32_t number);

  StreamStore* store_;
  ReplayMessages* messages_;
  Reporter* reporter_;
  TempPath paths_;
  DirectoryStream* baseDir_;
  PlacingPool pool_;
  OrderedOutput output_;
  OrderedReporter ordered_;
  ListingRecord record_;        // a handed-on record, when it is refused
  char path_[kPathBufferSize];  // a handed-on record's path
};

}  // namespace vorn

#endif
