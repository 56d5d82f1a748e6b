#include "extract/placing/writer_lane.h"

#include <cstring>

#include "platform/checks.h"

namespace vorn {

namespace {

// Kept free beside what placings in flight may write: below it, files go
// one after another on this thread.
constexpr uint64_t kRoomMargin = uint64_t{16} << 20;
constexpr uint64_t kFilesMargin = 64;

// What placing `data` may take of its file system at most: its blocks,
// and a block for what the file system keeps of the file; a temporary
// file is renamed and takes nothing.
uint64_t bytesCost(const StreamData& data) {
  if (data.kind != StreamData::kMemory && data.kind != StreamData::kScratch) return 0;
  constexpr uint64_t kBlock = 4096;
  return (uint64_t{data.size} + 2 * kBlock - 1) / kBlock * kBlock;
}

}  // namespace

void WriterLane::setUp(Reporter* console, PlacingFinisher* finisher, const DiskCalls* calls,
                       const char* base) {
  base_ = base;
  baseLength_ = static_cast<uint32_t>(std::strlen(base));
  finisher_ = finisher;
  calls_ = calls;
  placedCount_ = nullptr;
  retiring_ = false;
  roomShort_ = false;
  scratchInFlight_ = 0;
  roomBytes_ = roomFiles_ = spentBytes_ = spentFiles_ = inFlightBytes_ = inFlightFiles_ = 0;
  roomDir_ = nullptr;
  roomKnown_ = false;
  scratchBound_ = kScratchBytesInFlight;
  output_.reset();
  ordered_.setUp(console, &output_);
}

bool WriterLane::start(uint32_t writers, SiblingNames* spareNames, MadeEntries* spareMade) {
  return pool_.start(writers, calls_, spareNames, spareMade, placedCount_);
}

Placed WriterLane::placeHere(const FileJob& job) {
  Placed placed = placeData(job.dir, *job.made, job.name, job.data, job.stream, *calls_);
  if (placed.result == Placed::kPlaced && placedCount_) placedCount_->filePlaced();
  return placed;
}

void WriterLane::finishNow(const FileJob& job, const char* path, uint32_t directoryLength,
                           const Placed& placed) {
  retiring_ = true;
  Placed final = finisher_->finish(job, path, directoryLength, placed);
  retiring_ = false;
  noteRoom(final);
  if (final.result != Placed::kMadeByThisRun) job.made->addFile(final.identity, job.madeName);
}

// Once a file has found no room, the rest are placed one after another
// here, as one thread places them: which ones fit is then decided in the
// listing's order, not by which writer comes first.
void WriterLane::noteRoom(const Placed& final) {
  if (final.result != Placed::kPlaced && final.result != Placed::kMadeByThisRun &&
      noRoomIn(final.reason) != NoRoom::kNo)
    roomShort_ = true;
}

void WriterLane::place(const FileJob& job, const char* path, uint32_t directoryLength,
                       PlacedBy by) {
  VORN_CHECK(!retiring_);
  if (!pool_.running() || roomShort_) {
    drain();
    finishNow(job, path, directoryLength, placeHere(job));
    return;
  }
  if (by != PlacedBy::kWriter) {
    if (!roomForWriters(job, false)) {
      goOnAlone(job, path, directoryLength);
      return;
    }
    // The directory's set is this thread's once nothing there is in flight.
    awaitDirectory(job.dir);
    makeRoomFor(job.data);
    Placed placed = placeHere(job);
    if (placed.result == Placed::kPlaced && givesBackAtOnce(job.data)) givePlacedDataBack(job.data);
    // What its finishing does (keeping data, above all) must come after
    // everything handed over before it: at once when that is nothing, or
    // when it cannot wait (its name is not kept, or it keeps data now).
    if (output_.empty() || by == PlacedBy::kHereNow || leftToMain(job.data, placed)) {
      drain();
      finishNow(job, path, directoryLength, placed);
      return;
    }
    if (placed.result != Placed::kMadeByThisRun) job.made->addFile(placed.identity, job.madeName);
    while (!pool_.canQueue() || !output_.hasRoom(1, 0)) retireOldest();
    queue(job, kNoSlot);
    pool_.next().placed = placed;
    output_.addPlacing(pool_.placedHere());
    scratchInFlight_ += scratchHeldBy(job.data);
    return;
  }
  if (!roomForWriters(job, true)) {
    goOnAlone(job, path, directoryLength);
    return;
  }
  // Room first: retiring may free the directory's slot.
  makeRoomFor(job.data);
  while (!pool_.canQueue() || !output_.hasRoom(1, 0)) retireOldest();
  uint32_t slot = pool_.slotOf(job.dir);
  while (slot == kNoSlot &&
         (slot = pool_.openSlot(job.dir, job.made, path, directoryLength)) == kNoSlot)
    retireOldest();
  queue(job, slot);
  output_.addPlacing(pool_.send());
  scratchInFlight_ += scratchHeldBy(job.data);
}

// Short of room: from here on one after another, as one thread places
// them, so that which files fit never depends on the writers.
void WriterLane::goOnAlone(const FileJob& job, const char* path, uint32_t directoryLength) {
  drain();
  roomShort_ = true;
  finishNow(job, path, directoryLength, placeHere(job));
}

// Retires placings until what `data` holds of the scratch file fits
// beside what the placings in flight hold.
void WriterLane::makeRoomFor(const StreamData& data) {
  uint64_t bytes = scratchHeldBy(data);
  while (scratchInFlight_ > 0 && scratchInFlight_ + bytes > scratchBound_) retireOldest();
}

// Whether the base's file system has room for `job` beside everything in
// flight and a margin: then no placing in flight can find it full, and
// the files placed so far are those one thread would have placed. The
// file system is asked again only when what was placed since the last
// answer may have used up the room it gave.
bool WriterLane::roomForWriters(const FileJob& job, bool inFlight) {
  uint64_t bytes = bytesCost(job.data);
  uint64_t files = bytes > 0 ? 1 : 0;
  auto fits = [&] {
    return roomBytes_ >= spentBytes_ + bytes + kRoomMargin &&
           roomFiles_ >= spentFiles_ + files + kFilesMargin;
  };
  if (!roomDir_ || !fits()) {
    if (!calls_->roomIn || !calls_->roomIn(job.dir, &roomBytes_, &roomFiles_)) {
      // Not known: the writers go on, and a file that finds no room turns
      // the rest to this thread.
      roomBytes_ = roomFiles_ = UINT64_MAX / 2;
      roomKnown_ = false;
    } else {
      roomKnown_ = true;
    }
    roomDir_ = job.dir;
    // What is in flight may not be written yet: it counts as spent.
    spentBytes_ = inFlightBytes_;
    spentFiles_ = inFlightFiles_;
    if (!fits()) return false;
  }
  spentBytes_ += bytes;
  spentFiles_ += files;
  if (inFlight) {
    inFlightBytes_ += bytes;
    inFlightFiles_ += files;
  }
  return true;
}

// A placed file's own blocks of the scratch file are given back by its
// writer at once only where the room may run short: else the main thread
// gives them back as it finishes the file, a few large holes for many
// small files, where each writer's own would contend for the scratch
// file's lock.
bool WriterLane::givesBackAtOnce(const StreamData& data) const {
  if (data.kind != StreamData::kScratch) return false;
  return !roomKnown_ || roomBytes_ < spentBytes_ + data.scratch->end() + kRoomMargin;
}

void WriterLane::queue(const FileJob& job, uint32_t slot) {
  PlacingJob& queued = pool_.next();
  queued.givesBack = givesBackAtOnce(job.data);
  queued.slot = slot;
  queued.dir = job.dir;
  queued.made = job.made;
  queued.name = job.name;
  queued.data = job.data;
  queued.stream = job.stream;
  queued.type = job.type;
  queued.parentNumber = job.parentNumber;
  queued.nameLength = job.nameLength;
}

bool WriterLane::frontReady() {
  if (output_.empty()) return false;
  const OrderedOutput::Entry& entry = output_.front();
  return entry.kind != OrderedOutput::kPlacing || pool_.ready(entry.placing);
}

// The oldest entry of the output, said (a placing once its writer is done
// with it). Everything said meanwhile is that entry's, said at once.
void WriterLane::retireOldest() {
  const OrderedOutput::Entry& entry = output_.front();
  ordered_.sayNow(true);
  if (entry.kind != OrderedOutput::kPlacing) {
    ordered_.say(entry.kind, output_.textOf(entry));
    ordered_.sayNow(false);
    output_.pop();
    return;
  }
  uint32_t number = entry.placing;
  output_.pop();
  pool_.await(number);
  PlacingJob& done = pool_.job(number);
  scratchInFlight_ -= scratchHeldBy(done.data);
  if (done.slot != kNoSlot) {
    uint64_t bytes = bytesCost(done.data);
    inFlightBytes_ -= bytes;
    inFlightFiles_ -= bytes > 0 ? 1 : 0;
  }
  bool placedHere = done.slot == kNoSlot;
  DirectoryStream* dir = placedHere ? done.dir : pool_.slot(done.slot).dir;
  MadeEntries* made = placedHere ? done.made : pool_.slot(done.slot).made;
  const char* directory = placedHere ? base_ : pool_.slot(done.slot).path;
  uint32_t directoryLength = placedHere ? baseLength_ : pool_.slot(done.slot).pathLength;
  std::memcpy(retiredPath_, directory, directoryLength);
  retiredPath_[directoryLength] = '/';
  std::memcpy(retiredPath_ + directoryLength + 1, done.name, done.nameLength + 1);
  FileJob job{dir,         made,      done.name,         done.name,      done.data,
              done.stream, done.type, done.parentNumber, done.nameLength};
  bool needsMain = pool_.needsMain(number);
  // Its writer waits: the directory's set is the main thread's to borrow.
  if (needsMain) made->use().borrow();
  retiring_ = true;
  Placed final = finisher_->finish(job, retiredPath_, directoryLength, done.placed);
  retiring_ = false;
  noteRoom(final);
  if (needsMain) {
    if (final.result != Placed::kMadeByThisRun) made->addFile(final.identity, done.name);
    made->use().giveBack();
    pool_.resolve(number);
  }
  ordered_.sayNow(false);
  if (DirectoryStream* left = pool_.retire(number)) closeDirectory(left);
}

void WriterLane::catchUp() {
  VORN_CHECK(!retiring_);
  while (frontReady()) retireOldest();
  while (!output_.hasRoom(kRecordEntries, kRecordText)) retireOldest();
}

void WriterLane::awaitDirectory(DirectoryStream* dir) {
  VORN_CHECK(!retiring_);
  uint32_t slot = pool_.slotOf(dir);
  if (slot == kNoSlot) return;
  while (pool_.unfinished(slot)) {
    // What the front needs of the main thread is done meanwhile: a writer
    // of this directory may wait on it.
    if (frontReady()) {
      retireOldest();
      continue;
    }
    pool_.awaitFinished([this, slot] { return !pool_.unfinished(slot) || frontReady(); });
  }
  pool_.takeBackMade(slot);
}

void WriterLane::awaitReaching(DirectoryStream* dir, const char* name) {
  uint32_t slot = pool_.slotOf(dir);
  if (slot == kNoSlot) return;
  if (!pool_.slot(slot).stable || pool_.mayReach(slot, name)) awaitDirectory(dir);
}

void WriterLane::drain() {
  VORN_CHECK(!retiring_);
  while (!output_.empty()) retireOldest();
}

bool WriterLane::leave(DirectoryStream* dir, SiblingNames** names, MadeEntries** made) {
  return !pool_.running() || pool_.leave(dir, names, made);
}

void WriterLane::finish() {
  drain();
  pool_.stop();
}

}  // namespace vorn
