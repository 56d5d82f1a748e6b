/*
 * Spreads placings over writer threads through a ring of jobs. The main thread fills the job that
 * `next` returns, and `send` links it to the list of the writer that has the directory. That
 * writer unlinks it under the shared mutex, places it without the mutex and publishes the result
 * through the job's state. The main thread then awaits each job, resolves it where asked and
 * retires it in number order, which frees ring entries and directory slots.
 */
#include "extract/placing/placing_pool.h"

#include <cstring>
#include <new>

namespace vorn {

namespace {

constexpr uint32_t kNoJob = 0xFFFFFFFFu;

bool placeable(const StreamData& data) {
  return data.kind == StreamData::kMemory || data.kind == StreamData::kScratch ||
         data.kind == StreamData::kTempFile;
}

}  // namespace

bool leftToMain(const StreamData& data, const Placed& placed) {
  if (data.kind != StreamData::kMemory && data.kind != StreamData::kScratch) return false;
  switch (placed.result) {
    case Placed::kPlaced:
    case Placed::kMadeByThisRun:
      return false;
    case Placed::kCannotWrite:
      // Only a lack of room is worth the main thread's turn; a write that failed for another
      // reason is already the job's final result.
      return noRoomIn(placed.reason) != NoRoom::kNo;
    default:
      return true;
  }
}

uint32_t leastLoaded(const uint32_t* load, uint32_t writers) {
  uint32_t best = 0;
  for (uint32_t k = 1; k < writers; ++k)
    if (load[k] < load[best]) best = k;
  return best;
}

bool PlacingPool::start(uint32_t writers, const DiskCalls* calls, SiblingNames* spareNames,
                        MadeEntries* spareMade, InterruptCleanup* placed) {
  writerCount_ = 0;
  placedCount_ = placed;
  if (writers == 0) return false;
  if (writers > static_cast<uint32_t>(kMaxPoolThreads))
    writers = static_cast<uint32_t>(kMaxPoolThreads);
  blocks_ = new (std::nothrow) uint8_t[static_cast<size_t>(writers) * kBlockSize];
  if (!blocks_) return false;
  // Without the table every name reaches: a wait before each directory
  // made where placings are in flight.
  names_.start(kPlacingsInFlight, kPendingDirectories);
  calls_ = calls;
  initMutex(&mutex_);
  finished_.init();
  stopping_ = false;
  queued_ = retired_ = 0;
  lastSlot_ = kNoSlot;
  for (uint32_t k = 0; k < kPendingDirectories; ++k) {
    DirectorySlot& s = slots_[k];
    s.dir = nullptr;
    s.spareNames = &spareNames[k];
    s.spareMade = &spareMade[k];
    s.unfinished.store(0);
    s.unretired = 0;
    initMutex(&s.lock);
  }
  for (uint32_t k = 0; k < kPlacingsInFlight; ++k) jobs_[k].state.store(PlacingJob::kDone);
  for (uint32_t k = 0; k < writers; ++k) {
    Writer& w = writers_[k];
    initCondition(&w.wake);
    w.head = w.tail = kNoJob;
    w.sleeping = w.resolved = false;
    w.pool = this;
    w.index = k;
    w.reader = ScratchReader{blocks_ + static_cast<size_t>(k) * kBlockSize, 0, 0};
    load_[k] = 0;
  }
  uint32_t started = 0;
  // Every writer is set up before the first thread runs, since a thread reads its list at once.
  // The first failure ends the loop: with 2 of 4 started, only conditions 2 and 3 are destroyed
  // and the pool goes on with two writers.
  while (started < writers &&
         startThread(&writers_[started].thread, &runWriter, &writers_[started]) == Outcome::kDone)
    ++started;
  for (uint32_t k = started; k < writers; ++k) destroyCondition(&writers_[k].wake);
  writerCount_ = started;
  if (started > 0) return true;
  release();
  return false;
}

void PlacingPool::release() {
  for (uint32_t k = 0; k < kPendingDirectories; ++k) destroyMutex(&slots_[k].lock);
  names_.stop();
  finished_.destroy();
  destroyMutex(&mutex_);
  delete[] blocks_;
  blocks_ = nullptr;
}

// Writers empty their lists before they exit. One waiting in `place` looks only at `resolved`, so
// a job left as kNeedsMain must be resolved first, or the join never returns.
void PlacingPool::stop() {
  if (writerCount_ == 0) return;
  {
    MutexHold hold(&mutex_);
    // Set under the mutex, so that no writer can find it false and then miss the signal before it
    // sleeps.
    stopping_ = true;
    for (uint32_t k = 0; k < writerCount_; ++k) signalCondition(&writers_[k].wake);
  }
  for (uint32_t k = 0; k < writerCount_; ++k) {
    joinThread(&writers_[k].thread);
    destroyCondition(&writers_[k].wake);
  }
  writerCount_ = 0;
  release();
}

void PlacingPool::runWriter(void* argument) {
  Writer* writer = static_cast<Writer*>(argument);
  writer->pool->work(writer);
}

void PlacingPool::work(Writer* writer) {
  for (;;) {
    uint32_t number;
    {
      MutexHold hold(&mutex_);
      while (writer->head == kNoJob && !stopping_) {
        writer->sleeping = true;
        waitCondition(&writer->wake, &mutex_);
        writer->sleeping = false;
      }
      if (writer->head == kNoJob) return;  // stopping, and nothing left
      number = writer->head;
      writer->head = job(number).next;
      // The tail must not keep naming the unlinked job, or `send` would link the next one behind
      // it, where no writer looks.
      if (writer->head == kNoJob) writer->tail = kNoJob;
    }
    place(writer, number);
  }
}

// One placing, on the writer's own block; the job is the main thread's
// again once its state is set.
void PlacingPool::place(Writer* writer, uint32_t number) {
  PlacingJob& j = job(number);
  DirectorySlot& s = slots_[j.slot];
  StreamData data = j.data;
  data.reader = &writer->reader;
  Placed placed{Placed::kPlaced, FileIdentity{0, 0, false}, nullptr, 0};
  s.made->use().borrow();
  if (placeable(data)) placed = placeData(s.dir, *s.made, j.name, data, j.stream, *calls_);
  if (placed.result == Placed::kPlaced) {
    if (j.givesBack) givePlacedDataBack(data);
    if (placedCount_) placedCount_->filePlaced();
  }
  // Written before the state's release store, so a main thread that sees the new state also sees
  // the whole result.
  j.placed = placed;
  bool toMain = leftToMain(data, placed);
  // What one thread's record loop remembers after the placing.
  if (!toMain && placed.result != Placed::kMadeByThisRun) s.made->addFile(placed.identity, j.name);
  s.made->use().giveBack();
  if (toMain) {
    MutexHold hold(&mutex_);
    // The mutex is held from here until the wait lets it go, so `resolve` cannot signal between
    // the test of `resolved` and the sleep.
    j.state.store(PlacingJob::kNeedsMain, std::memory_order_release);
    finished_.notify();
    while (!writer->resolved) waitCondition(&writer->wake, &mutex_);
    writer->resolved = false;
    return;  // `resolve` did the counting
  }
  {
    MutexHold hold(&mutex_);
    // Both counts drop before the state says kDone, so once a directory's last job is seen done,
    // `unfinished` is already false.
    s.unfinished.fetch_sub(1);
    --load_[writer->index];
    // The job's results (and the directory's set) are the main thread's
    // once it sees the state.
    j.state.store(PlacingJob::kDone, std::memory_order_release);
  }
  finished_.notify();
}

uint32_t PlacingPool::slotOf(DirectoryStream* dir) {
  if (lastSlot_ != kNoSlot && slots_[lastSlot_].dir == dir && !slots_[lastSlot_].left)
    return lastSlot_;
  for (uint32_t k = 0; k < kPendingDirectories; ++k)
    if (slots_[k].dir == dir && !slots_[k].left) return lastSlot_ = k;
  return kNoSlot;
}

uint32_t PlacingPool::openSlot(DirectoryStream* dir, MadeEntries* made, const char* path,
                               uint32_t pathLength) {
  for (uint32_t k = 0; k < kPendingDirectories; ++k) {
    DirectorySlot& s = slots_[k];
    if (s.dir) continue;
    s.dir = dir;
    s.made = made;
    s.names = nullptr;
    s.left = false;
    s.madeLent = false;
    // Asked here, before any writer works there: what the stream keeps of
    // the answer is then only read.
    s.stable = calls_->identitiesAreStable(dir);
    s.writer = 0;
    s.unretired = 0;
    s.pathLength = pathLength;
    std::memcpy(s.path, path, pathLength);
    s.path[pathLength] = '\0';
    return lastSlot_ = k;
  }
  return kNoSlot;
}

uint32_t PlacingPool::send() {
  // The number picks the entry that `next` gave out: number 16385 uses entry 1 again, so
  // `canQueue` must hold before the job is filled.
  uint32_t number = queued_++;
  PlacingJob& j = job(number);
  DirectorySlot& s = slots_[j.slot];
  j.next = kNoJob;
  j.state.store(PlacingJob::kQueued, std::memory_order_relaxed);
  ++s.unretired;
  j.reach = reachKeyOf(j.name);
  names_.add(j.slot, j.reach);
  if (!s.madeLent) {
    s.made->use().lend();
    s.made->shareDirectories(&s.lock);
    s.madeLent = true;
  }
  MutexHold hold(&mutex_);
  // The writer may change only at zero; a switch with jobs unfinished would let two threads work
  // in one directory. With loads 3, 1, 2 the directory goes to writer 1.
  if (s.unfinished.load() == 0) s.writer = leastLoaded(load_, writerCount_);
  s.unfinished.fetch_add(1);
  Writer& w = writers_[s.writer];
  ++load_[s.writer];
  if (w.tail == kNoJob)
    w.head = number;
  else
    job(w.tail).next = number;
  w.tail = number;
  if (w.sleeping) signalCondition(&w.wake);
  return number;
}

void PlacingPool::await(uint32_t number) {
  awaitFinished([this, number] { return ready(number); });
}

void PlacingPool::resolve(uint32_t number) {
  PlacingJob& j = job(number);
  DirectorySlot& s = slots_[j.slot];
  MutexHold hold(&mutex_);
  // Counted here for the writer, which leaves `place` without touching the job or the slot again,
  // so the job can be retired right after this call. `s.writer` still names the waiting writer,
  // because the count was above zero until now.
  s.unfinished.fetch_sub(1);
  --load_[s.writer];
  j.state.store(PlacingJob::kDone);
  Writer& w = writers_[s.writer];
  w.resolved = true;
  signalCondition(&w.wake);
}

uint32_t PlacingPool::placedHere() {
  uint32_t number = queued_++;
  job(number).state.store(PlacingJob::kDone, std::memory_order_relaxed);
  return number;
}

DirectoryStream* PlacingPool::retire(uint32_t number) {
  uint32_t k = job(number).slot;
  ++retired_;
  if (k == kNoSlot) return nullptr;
  DirectorySlot& s = slots_[k];
  names_.remove(k, job(number).reach);
  if (--s.unretired > 0) return nullptr;
  // Read before `freeSlot` clears `dir`. Of three jobs in a directory already left, the first two
  // calls return null and the third returns the stream.
  DirectoryStream* toClose = s.left ? s.dir : nullptr;
  freeSlot(k);
  return toClose;
}

bool PlacingPool::leave(DirectoryStream* dir, SiblingNames** names, MadeEntries** made) {
  uint32_t k = slotOf(dir);
  if (k == kNoSlot) return true;
  DirectorySlot& s = slots_[k];
  s.left = true;
  // The slot has had the made set since `openSlot`, so only the names are stored. The spares go
  // out to the loop and stay null here until `freeSlot` refills them.
  s.names = *names;
  *names = s.spareNames;
  *made = s.spareMade;
  s.spareNames = nullptr;
  s.spareMade = nullptr;
  if (lastSlot_ == k) lastSlot_ = kNoSlot;
  return false;
}

void PlacingPool::takeBackMade(uint32_t slot) {
  DirectorySlot& s = slots_[slot];
  if (!s.madeLent) return;
  s.made->shareDirectories(nullptr);
  s.made->use().takeBack();
  s.madeLent = false;
}

void PlacingPool::freeSlot(uint32_t index) {
  DirectorySlot& s = slots_[index];
  // The set must be back from the writers before it is cleared or kept as a spare.
  takeBackMade(index);
  if (s.left) {
    // The sets the record loop handed over become this slot's spares.
    s.names->clear();
    s.made->clear();
    s.spareNames = s.names;
    s.spareMade = s.made;
  }
  s.dir = nullptr;
  if (lastSlot_ == index) lastSlot_ = kNoSlot;
}

}  // namespace vorn
