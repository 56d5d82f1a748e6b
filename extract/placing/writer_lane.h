// The lane that files take to their final paths: placed on the main
// thread at once, or on the writer threads (placing_pool.h) while the
// record loop goes on, and in both cases finished in the listing's order.
// Everything said while placings are in flight waits its turn in the
// ordered output (ordered_output.h, ordered_reporter.h), so that what is
// printed, kept and made is what one thread gives.
//
// What callers (the disk target) may rely on:
//  - `place` hands over one file's placing; its result goes to the
//    finisher given to `setUp`, on the main thread, once every placing
//    handed over before it has gone there (with no writers, before
//    `place` returns). The finisher says what it says through
//    `reporter()`; it may not call back into the lane.
//  - The lane does what the record loop would do with a placed file:
//    remembers it in its directory's MadeEntries (unless the name reached
//    an entry made earlier), on whichever thread owns that set then.
//  - Ownership of a directory's MadeEntries: while the directory has
//    placings in flight only its writer touches its files; the main thread
//    only after `awaitDirectory` (or `drain`) for it. The directories made
//    there are the main thread's to add at any time (made_entries.h).
//  - `awaitReaching` before anything is made in a directory beside its
//    placings: it waits for them where a name may reach one of theirs
//    (reaching_names.h) or where the directory's identities cannot be
//    trusted (its listing decides there, which needs every file back), so
//    that what is made there and what is refused is what one thread gives.
//  - The lane's own work (retiring placings, saying what waits) happens
//    only inside `place`, `catchUp`, `awaitDirectory`, `drain` and
//    `finish`: never inside a Reporter call. The caller makes those calls
//    where it holds no text of its own parts.
//  - `reporter()` is fixed from `setUp` on: every part of the run speaks
//    through it, before, during and after the listing phase.
//  - Placings of scratch-file data handed over and not finished hold at
//    most kScratchBytesInFlight bytes together (or one placing).
//  - Once a file's data has found no room on the disk (its finished
//    placing says so), every later placing is done here, after the ones in
//    flight, as with no writers.
#ifndef VORN_EXTRACT_PLACING_WRITER_LANE_H
#define VORN_EXTRACT_PLACING_WRITER_LANE_H

#include <cstdint>

#include "extract/placing/file_placing.h"
#include "extract/placing/ordered_output.h"
#include "extract/placing/ordered_reporter.h"
#include "extract/placing/placing_pool.h"
#include "extract/replay/made_entries.h"
#include "extract/replay/sibling_names.h"
#include "extract/staging/stream_data.h"
#include "format/archive_format.h"
#include "platform/directories.h"
#include "report/reporter.h"

namespace vorn {

// Room kept in the ordered output for what one record says: a few
// messages, each with two paths. A record that says more spills (it never
// waits).
constexpr uint32_t kRecordEntries = 16;
constexpr size_t kRecordText = size_t{1} << 17;
// What of the scratch file placings handed over and not yet finished may
// hold: a placed file's blocks of its own there are given back at once,
// those it shares with its neighbours only when it is finished (the store
// settles it), so this is part of what writers may need beyond the tree's
// size. A placing waits for room here, but for the first one.
constexpr uint64_t kScratchBytesInFlight = uint64_t{8} << 20;

// Where a file is placed.
enum class PlacedBy {
  kWriter,   // its directory's writer
  kHere,     // this thread, at once (a file of the base); finished in its turn
  kHereNow,  // this thread, finished before `place` returns (its name is not kept)
};

// One file's placing, as the disk target hands it over.
struct FileJob {
  DirectoryStream* dir;
  MadeEntries* made;
  // The name to place it under; valid until the job is finished (the
  // directory's SiblingNames copy), but for kHereNow.
  const char* name;
  const char* madeName;  // the name `made` keeps it under (null: none)
  StreamData data;       // kMemory, kScratch or kTempFile
  uint32_t stream;
  uint8_t type;  // the record's, for its line
  uint32_t parentNumber;
  uint32_t nameLength;
};

// What a placing's result means to the run: the store's bookkeeping, the
// messages, the line.
class PlacingFinisher {
 public:
  // `job` at `path` (its first `directoryLength` bytes name the
  // directory) was placed with `placed`; returns what stands at the name
  // in the end (the finisher may take pool data that found no way on to a
  // temporary file and move that).
  virtual Placed finish(const FileJob& job, const char* path, uint32_t directoryLength,
                        const Placed& placed) = 0;

 protected:
  ~PlacingFinisher() = default;
};

class WriterLane {
 public:
  // `console` is where the words go in the end; `base` is the text of the
  // directory the kHere files are placed in.
  void setUp(Reporter* console, PlacingFinisher* finisher, const DiskCalls* calls,
             const char* base);
  Reporter* reporter() { return &ordered_; }
  bool writersRunning() const { return pool_.running(); }
  // Up to `writers` threads; none (false) leaves every placing to the
  // main thread. `spareNames` and `spareMade` hold kPendingDirectories
  // sets each.
  bool start(uint32_t writers, SiblingNames* spareNames, MadeEntries* spareMade);
  // Every file placed from here on, on whichever thread, is counted there
  // (what an interrupt says: interrupt_cleanup.h).
  void countPlacedIn(InterruptCleanup* placed) { placedCount_ = placed; }

  // `path` is the file's full path, its directory the first
  // `directoryLength` bytes. Placed here, it is placed after the placings
  // in flight in its directory.
  void place(const FileJob& job, const char* path, uint32_t directoryLength, PlacedBy by);
  // Finishes what is done, and makes room for what one record says.
  void catchUp();
  // Until no placing in `dir` is in flight.
  void awaitDirectory(DirectoryStream* dir);
  // Before `name` is made in `dir`: awaitDirectory where it must.
  void awaitReaching(DirectoryStream* dir, const char* name);
  // Until every placing handed over is finished.
  void drain();
  // The record loop leaves `dir`, whose sets are `*names` and `*made`:
  // true when it is to be closed now; otherwise the lane keeps it open,
  // with its sets, until its last placing, and gives the loop empty ones.
  bool leave(DirectoryStream* dir, SiblingNames** names, MadeEntries** made);
  // Drains, then stops the writers.
  void finish();
  // Tests only: another bound than kScratchBytesInFlight, after `setUp`.
  void limitScratchInFlight(uint64_t bytes) { scratchBound_ = bytes; }

 private:
  bool frontReady();
  void retireOldest();
  void makeRoomFor(const StreamData& data);
  void noteRoom(const Placed& final);
  void finishNow(const FileJob& job, const char* path, uint32_t directoryLength,
                 const Placed& placed);
  void queue(const FileJob& job, uint32_t slot);
  bool roomForWriters(const FileJob& job, bool inFlight);
  void goOnAlone(const FileJob& job, const char* path, uint32_t directoryLength);
  Placed placeHere(const FileJob& job);
  bool givesBackAtOnce(const StreamData& data) const;

  PlacingPool pool_;
  OrderedOutput output_;
  OrderedReporter ordered_;
  PlacingFinisher* finisher_;
  const DiskCalls* calls_;
  InterruptCleanup* placedCount_;
  bool retiring_;   // the finisher is at work
  bool roomShort_;  // a file found no room: the rest go one after another here
  uint64_t scratchInFlight_;
  // The room the base's file system had when last asked, what was placed
  // since, and what writers hold in flight (roomForWriters).
  uint64_t roomBytes_;
  uint64_t roomFiles_;
  uint64_t spentBytes_;
  uint64_t spentFiles_;
  uint64_t inFlightBytes_;
  uint64_t inFlightFiles_;
  DirectoryStream* roomDir_;
  bool roomKnown_;  // the file system said how much room it has
  uint64_t scratchBound_;
  const char* base_;
  uint32_t baseLength_;
  char retiredPath_[kPathBufferSize];  // a retired job's path
};

}  // namespace vorn

#endif
