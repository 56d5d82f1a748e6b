#include "extract/placing/writer_lane.h"

#include <cstring>

#include "platform/checks.h"

namespace vorn {

void WriterLane::setUp(Reporter* console, PlacingFinisher* finisher, const PlacingCalls* calls) {
  finisher_ = finisher;
  calls_ = calls;
  retiring_ = false;
  output_.reset();
  ordered_.setUp(console, &output_);
}

bool WriterLane::start(uint32_t writers, SiblingNames* spareNames, MadeEntries* spareMade) {
  return pool_.start(writers, calls_, spareNames, spareMade);
}

void WriterLane::finishHere(const FileJob& job, const char* path, uint32_t directoryLength) {
  Placed placed = placeData(job.dir, *job.made, job.name, job.data, job.stream, *calls_);
  retiring_ = true;
  Placed final = finisher_->finish(job, path, directoryLength, placed);
  retiring_ = false;
  if (final.result != Placed::kMadeByThisRun) job.made->add(final.identity, job.madeName);
}

void WriterLane::place(const FileJob& job, const char* path, uint32_t directoryLength, bool here) {
  VORN_CHECK(!retiring_);
  if (!pool_.running() || here) {
    awaitDirectory(job.dir);
    finishHere(job, path, directoryLength);
    return;
  }
  uint32_t slot = pool_.slotOf(job.dir);
  while (slot == kNoSlot &&
         (slot = pool_.openSlot(job.dir, job.made, path, directoryLength)) == kNoSlot)
    retireOldest();
  while (!pool_.canQueue() || !output_.hasRoom(1, 0)) retireOldest();
  PlacingJob& queued = pool_.next();
  queued.slot = slot;
  queued.name = job.name;
  queued.data = job.data;
  queued.stream = job.stream;
  queued.type = job.type;
  queued.parentNumber = job.parentNumber;
  queued.nameLength = job.nameLength;
  output_.addPlacing(pool_.send());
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
  DirectorySlot& slot = pool_.slot(done.slot);
  std::memcpy(retiredPath_, slot.path, slot.pathLength);
  retiredPath_[slot.pathLength] = '/';
  std::memcpy(retiredPath_ + slot.pathLength + 1, done.name, done.nameLength + 1);
  FileJob job{slot.dir,    slot.made, done.name,         done.name,      done.data,
              done.stream, done.type, done.parentNumber, done.nameLength};
  bool needsMain = pool_.needsMain(number);
  retiring_ = true;
  Placed final = finisher_->finish(job, retiredPath_, slot.pathLength, done.placed);
  retiring_ = false;
  if (needsMain) {
    // Its writer waits: the directory's set is the main thread's.
    if (final.result != Placed::kMadeByThisRun) slot.made->add(final.identity, done.name);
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
