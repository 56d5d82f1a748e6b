#include "extract/placing/writer_lane.h"

#include <cstring>

#include "platform/checks.h"

namespace vorn {

namespace {

// Pool data that could not be made at its name takes the temporary
// file's way, which only the main thread can give it (the store's).
bool leftToMain(const StreamData& data, Placed::Result result) {
  if (data.kind != StreamData::kMemory && data.kind != StreamData::kScratch) return false;
  return result != Placed::kPlaced && result != Placed::kMadeByThisRun &&
         result != Placed::kCannotWrite;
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
  if (final.result != Placed::kMadeByThisRun) job.made->add(final.identity, job.madeName);
}

void WriterLane::place(const FileJob& job, const char* path, uint32_t directoryLength,
                       PlacedBy by) {
  VORN_CHECK(!retiring_);
  if (!pool_.running()) {
    finishNow(job, path, directoryLength, placeHere(job));
    return;
  }
  if (by != PlacedBy::kWriter) {
    // The directory's set is this thread's once nothing there is in flight.
    awaitDirectory(job.dir);
    Placed placed = placeHere(job);
    // What its finishing does (keeping data, above all) must come after
    // everything handed over before it: at once when that is nothing, or
    // when it cannot wait (its name is not kept, or it keeps data now).
    if (output_.empty() || by == PlacedBy::kHereNow || leftToMain(job.data, placed.result)) {
      drain();
      finishNow(job, path, directoryLength, placed);
      return;
    }
    if (placed.result != Placed::kMadeByThisRun) job.made->add(placed.identity, job.madeName);
    while (!pool_.canQueue() || !output_.hasRoom(1, 0)) retireOldest();
    queue(job, kNoSlot);
    pool_.next().placed = placed;
    output_.addPlacing(pool_.placedHere());
    return;
  }
  uint32_t slot = pool_.slotOf(job.dir);
  while (slot == kNoSlot &&
         (slot = pool_.openSlot(job.dir, job.made, path, directoryLength)) == kNoSlot)
    retireOldest();
  while (!pool_.canQueue() || !output_.hasRoom(1, 0)) retireOldest();
  queue(job, slot);
  output_.addPlacing(pool_.send());
}

void WriterLane::queue(const FileJob& job, uint32_t slot) {
  PlacingJob& queued = pool_.next();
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
  retiring_ = true;
  Placed final = finisher_->finish(job, retiredPath_, directoryLength, done.placed);
  retiring_ = false;
  if (needsMain) {
    // Its writer waits: the directory's set is the main thread's.
    if (final.result != Placed::kMadeByThisRun) made->add(final.identity, done.name);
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
