// The writer threads of an extraction, private to the writer lane
// (writer_lane.h), which alone includes this: each takes whole placings of files
// (placeData, file_placing.h) on data already at rest, in the directories
// it owns. The main thread decides everything else: it queues the
// placings in the listing's order, takes every result back in that order
// and turns it into the store's bookkeeping, the lines and the messages
// (disk_target.h). The writers never print and never touch the store.
//
// What callers (the main thread) may rely on:
//  - A directory's pending placings all go to one writer, in the order
//    they were queued; a directory with none pending goes, with its next
//    one, to the writer with the fewest placings to do (`leastLoaded`).
//    So the placings of one directory run one after the other, as with
//    one thread, and a huge directory runs on one writer.
//  - Ownership of a directory's MadeEntries: while the directory has
//    unfinished placings (`unfinished`), only its writer touches its files
//    (a placing consults them and adds the file it made); the main thread
//    touches them only when none are unfinished, and each new placing sees
//    what the main thread did before it was queued. The directories the
//    main thread makes there meanwhile it adds under the slot's lock,
//    under which the writer reads them.
//  - `mayReach` says whether a name may reach, on some file system, the
//    name of a placing queued in the directory and not yet retired
//    (reaching_names.h).
//  - A placing of pool data that finds no way to create its file, or no
//    room for its data (`leftToMain`), is not taken further by its
//    writer: the job waits as kNeedsMain (the writer with it, so that the
//    directory's later placings wait too) until the main thread has done
//    what one thread would (keep, then move; try again) and calls
//    `resolve`.
//  - A directory stays open while any placing in it is not retired:
//    `leave` takes its sets from the record loop when placings are
//    pending, `retire` says when the directory may be closed.
//  - Bounds: kPlacingsInFlight placings queued and not yet retired,
//    kPendingDirectories directories with placings (each holds its
//    handle), one kBlockSize block a writer for reading the scratch file
//    (kept from one placing to the next: a directory's small files follow
//    one another there).
#ifndef VORN_EXTRACT_PLACING_PLACING_POOL_H
#define VORN_EXTRACT_PLACING_PLACING_POOL_H

#include <atomic>
#include <cstdint>

#include "extract/placing/file_placing.h"
#include "extract/placing/reaching_names.h"
#include "extract/replay/made_entries.h"
#include "extract/replay/sibling_names.h"
#include "extract/staging/interrupt_cleanup.h"
#include "format/archive_format.h"
#include "platform/thread_counts.h"
#include "platform/threads.h"

namespace vorn {

// Enough that, at a thousand files a directory, every one of 16 writers
// has directories of its own queued.
constexpr uint32_t kPlacingsInFlight = 1u << 14;  // a power of two: numbers wrap with uint32_t
constexpr uint32_t kPendingDirectories = 256;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// The writer with the fewest placings to do (the first of those tied).
uint32_t leastLoaded(const uint32_t* load, uint32_t writers);

// Pool data whose placing found no way to its name, or no room there,
// waits for the main thread: only it can give the data the temporary
// file's way (the store's), or try once more once everything before it is
// finished and has given its room back.
bool leftToMain(const StreamData& data, const Placed& placed);

struct PlacingJob {
  enum State : uint8_t { kQueued, kDone, kNeedsMain };
  // Set by the main thread before the job is queued.
  uint32_t slot;         // its directory's; kNoSlot: placed by the main thread (`placedHere`)
  DirectoryStream* dir;  // kNoSlot: its directory (the base)
  MadeEntries* made;     // kNoSlot: that directory's set
  const char* name;
  StreamData data;
  uint32_t stream;
  uint8_t type;  // the record's, for its line
  uint32_t parentNumber;
  uint32_t nameLength;
  ReachKey reach;  // of `name`, while it is counted in its slot (`send` to `retire`)
  bool givesBack;  // placed, its own blocks of the scratch file are given back at once
  uint32_t next;   // the writer's next job
  // Set by the writer before `state`.
  Placed placed;
  std::atomic<uint8_t> state;
};

struct DirectorySlot {
  DirectoryStream* dir;  // null: free
  MadeEntries* made;
  SiblingNames* names;  // the record loop's until `leave`, then the slot's
  MadeEntries* spareMade;
  SiblingNames* spareNames;
  bool left;      // the record loop has left the directory
  bool madeLent;  // `made` is lent to the writers (MadeEntries::use)
  bool stable;    // the directory's identities can be trusted (asked as it opens)
  uint32_t writer;
  std::atomic<uint32_t> unfinished;  // changed under the pool's mutex
  uint32_t unretired;                // the main thread's
  uint32_t pathLength;
  Mutex lock;                  // the directories of `made`, while it is lent
  char path[kPathBufferSize];  // the directory's path text
};

class PlacingPool {
 public:
  // Starts up to `writers` threads (at most kMaxPoolThreads); false when
  // none could start, and nothing is then queued here. `spareNames` and
  // `spareMade` hold kPendingDirectories sets each.
  // Each file a writer places is counted in `placed` (null: nowhere).
  bool start(uint32_t writers, const DiskCalls* calls, SiblingNames* spareNames,
             MadeEntries* spareMade, InterruptCleanup* placed = nullptr);
  // Every job is retired first.
  void stop();
  // The main thread takes the set of what was made in the directory of
  // slot `slot` back from the writers, once none works there.
  void takeBackMade(uint32_t slot);
  bool running() const { return writerCount_ > 0; }

  // The slot of `dir` while it has placings, or kNoSlot.
  uint32_t slotOf(DirectoryStream* dir);
  // A slot for `dir`, its MadeEntries and its path text; kNoSlot when
  // every slot is taken.
  uint32_t openSlot(DirectoryStream* dir, MadeEntries* made, const char* path, uint32_t pathLength);
  DirectorySlot& slot(uint32_t index) { return slots_[index]; }
  bool unfinished(uint32_t slot) const { return slots_[slot].unfinished.load() != 0; }
  // Whether `name` may reach the name of a placing of slot `slot` not yet
  // retired.
  bool mayReach(uint32_t slot, const char* name) const {
    return names_.reaches(slot, reachKeyOf(name));
  }

  bool canQueue() const { return queued_ - retired_ < kPlacingsInFlight; }
  // The job to fill before `send`.
  PlacingJob& next() { return jobs_[queued_ % kPlacingsInFlight]; }
  // Hands `next()` to its directory's writer; returns its number.
  uint32_t send();
  // `next()`, whose slot is kNoSlot and whose `placed` the main thread
  // has set, placed already: it takes its number and waits only for its
  // turn to be retired.
  uint32_t placedHere();

  PlacingJob& job(uint32_t number) { return jobs_[number % kPlacingsInFlight]; }
  bool ready(uint32_t number) const {
    return jobs_[number % kPlacingsInFlight].state.load() != PlacingJob::kQueued;
  }
  // Job `number`, ready, waits for the main thread (`resolve`).
  bool needsMain(uint32_t number) const {
    return jobs_[number % kPlacingsInFlight].state.load() == PlacingJob::kNeedsMain;
  }
  // Waits until job `number` is done or waits for the main thread.
  void await(uint32_t number);
  // Waits until `ready()`, which looks at what the writers finish (a job's
  // state, a directory's unfinished count): it is tested again after each
  // placing a writer finishes.
  template <class Ready>
  void awaitFinished(Ready ready) {
    awaitEvent(&finished_, kWaitSpins, ready);
  }
  // Tests only: see EventCount::setSeam.
  void setWaitSeam(void (*seam)(void* argument), void* argument) {
    finished_.setSeam(seam, argument);
  }
  // The main thread has done what job `number` (kNeedsMain) left to it.
  void resolve(uint32_t number);
  // Job `number`, the oldest not retired, is the main thread's no more.
  // A slot with nothing left pending becomes free; the directory to close
  // now (the record loop has left it) is returned, else null.
  DirectoryStream* retire(uint32_t number);
  // The record loop leaves `dir`: true when it is to be closed now.
  // Otherwise the slot keeps `*names` and `*made` and gives the loop
  // empty ones in their place.
  bool leave(DirectoryStream* dir, SiblingNames** names, MadeEntries** made);

 private:
  struct Writer {
    Thread thread;
    Condition wake;
    uint32_t head;  // kNoJob: nothing queued
    uint32_t tail;
    bool sleeping;
    bool resolved;  // its kNeedsMain job was done by the main thread
    PlacingPool* pool;
    uint32_t index;
    ScratchReader reader;  // its block of `blocks_`
  };
  static void runWriter(void* argument);
  void work(Writer* writer);
  void place(Writer* writer, uint32_t number);
  void freeSlot(uint32_t slot);
  void release();

  // Looks at the count of finished placings, a pause apart, before the
  // main thread sleeps: most placings of small files take some tens of
  // microseconds.
  static constexpr uint32_t kWaitSpins = 2000;

  const DiskCalls* calls_;
  InterruptCleanup* placedCount_;
  Mutex mutex_;
  bool stopping_;
  uint32_t writerCount_ = 0;
  Writer writers_[kMaxPoolThreads];
  uint32_t load_[kMaxPoolThreads];  // unfinished jobs of each writer
  uint8_t* blocks_ = nullptr;       // a block a writer, to read the scratch file
  EventCount finished_;             // a placing done, or left to the main thread
  uint32_t queued_;
  uint32_t retired_;
  uint32_t lastSlot_;
  ReachingNames names_;  // the names of the placings sent and not retired, by slot
  PlacingJob jobs_[kPlacingsInFlight];
  DirectorySlot slots_[kPendingDirectories];
};

}  // namespace vorn

#endif
