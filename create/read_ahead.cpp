#include "create/read_ahead.h"

#include <cerrno>
#include <new>

namespace vorn {

namespace {

constexpr uint32_t kNoBlock = UINT32_MAX;
// Loads of a flag before a side goes to sleep: a few microseconds, about
// what one small file takes, so that a near miss costs no system call.
constexpr uint32_t kSpins = 4000;

ReadSlot* slotOf(ReadAhead* ahead, uint32_t number) {
  return &ahead->slots[number % kReadAheadFiles];
}

uint8_t* poolBlock(ReadAhead* ahead, uint32_t block) {
  return ahead->pool + static_cast<size_t>(block) * kBlockSize;
}

// Wakes the scanner if it sleeps. Every change it waits for is stored
// before this is called, and it sets `scannerWaits` before it looks again
// under the mutex: either it sees the change or it is woken.
void wakeScanner(ReadAhead* ahead) {
  if (!ahead->scannerWaits.load()) return;
  MutexHold hold(&ahead->mutex);
  signalCondition(&ahead->scannerWake);
}

// The same for readers waiting for room; the caller holds the mutex.
void wakeForRoom(ReadAhead* ahead) {
  if (ahead->waitingForRoom.load() > 0) broadcastCondition(&ahead->roomWake);
}

// Waits until `ready` holds; the caller holds the mutex.
template <class Ready>
void awaitUnderMutex(ReadAhead* ahead, Ready ready) {
  // Set before the look: a reader that changes the state after it
  // sees the flag and wakes this side.
  ahead->scannerWaits.store(true);
  while (!ready()) waitCondition(&ahead->scannerWake, &ahead->mutex);
  ahead->scannerWaits.store(false);
}

// Waits until `ready` holds: a short spin, then asleep under the mutex.
template <class Ready>
void awaitReader(ReadAhead* ahead, Ready ready) {
  for (uint32_t k = 0; k < kSpins; ++k)
    if (ready()) return;
  MutexHold hold(&ahead->mutex);
  awaitUnderMutex(ahead, ready);
}

// Whether the reader of file `number` may take a pool block now: its own
// share not used up, and, unless it is the scanner's current file, more
// than a share left for that one. The current file can then always go on,
// since the others leave it a share: free blocks and its own held together
// never fall below kShareBlocks. Under the mutex.
bool mayTakeBlock(const ReadAhead* ahead, uint32_t number, const ReadSlot* slot) {
  if (slot->held >= kShareBlocks || ahead->freeCount == 0) return false;
  return number == ahead->head.load() || ahead->freeCount > kShareBlocks;
}

void giveBack(ReadAhead* ahead, ReadSlot* slot, uint32_t block) {
  ahead->freeBlocks[ahead->freeCount++] = block;
  --slot->held;
  wakeForRoom(ahead);
}

// The rest of a file longer than its first block, through pool blocks.
void streamRest(ReadAhead* ahead, uint32_t number, ReadSlot* slot, FileReading* reading) {
  MutexHold hold(&ahead->mutex);
  while (!reading->ended) {
    while (!ahead->stopping.load() && !mayTakeBlock(ahead, number, slot)) {
      ahead->waitingForRoom.fetch_add(1);
      waitCondition(&ahead->roomWake, &ahead->mutex);
      ahead->waitingForRoom.fetch_sub(1);
    }
    if (ahead->stopping.load()) break;
    uint32_t block = ahead->freeBlocks[--ahead->freeCount];
    ++slot->held;
    unlockMutex(&ahead->mutex);
    uint32_t got = readBlock(reading, poolBlock(ahead, block), kBlockSize);
    lockMutex(&ahead->mutex);
    if (got == 0) {
      giveBack(ahead, slot, block);
      continue;
    }
    uint32_t at = (slot->ringFirst + slot->ringCount) % kShareBlocks;
    slot->ring[at] = block;
    slot->ringBytes[at] = got;
    ++slot->ringCount;
    if (ahead->scannerWaits.load()) signalCondition(&ahead->scannerWake);
  }
  if (reading->file != kNoFile) {
    unlockMutex(&ahead->mutex);
    closeFileHandle(reading->file);
    lockMutex(&ahead->mutex);
  }
  slot->reading = *reading;
  slot->ended = true;
  if (ahead->scannerWaits.load()) signalCondition(&ahead->scannerWake);
}

// Opens file `number` and reads it; once its stage says kReadToEnd the
// slot is the scanner's again.
void readFileAhead(ReadAhead* ahead, uint32_t number) {
  ReadSlot* slot = slotOf(ahead, number);
  FileHandle handle = openFileIn(slot->dir, slot->name, &slot->file);
  slot->openFailure = handle == kNoFile ? errno : 0;
  // The archive being written is recognised and skipped by the scanner;
  // reading it here would only chase its growth.
  if (handle != kNoFile && sameFile(slot->file.identity, ahead->archive)) {
    closeFileHandle(handle);
    handle = kNoFile;
  }
  FileReading reading;
  startReading(&reading, handle, slot->file);
  slot->ownBytes = readBlock(&reading, slot->own, kBlockSize);
  if (!reading.ended) {
    slot->stage.store(kStreaming);
    wakeScanner(ahead);
    streamRest(ahead, number, slot, &reading);
    return;
  }
  if (handle != kNoFile) closeFileHandle(handle);
  slot->reading = reading;
  slot->stage.store(kReadToEnd);
  wakeScanner(ahead);
}

// The next file to read, or false once the readers stop.
bool claimFile(ReadAhead* ahead, uint32_t* number) {
  for (uint32_t spins = 0;; ++spins) {
    uint32_t next = ahead->claimed.load();
    if (next != ahead->queued.load()) {
      if (ahead->claimed.compare_exchange_weak(next, next + 1)) {
        *number = next;
        return true;
      }
      continue;
    }
    if (spins < kSpins) continue;
    spins = 0;
    MutexHold hold(&ahead->mutex);
    ahead->waitingForWork.fetch_add(1);
    while (!ahead->stopping.load() && ahead->claimed.load() == ahead->queued.load())
      waitCondition(&ahead->workWake, &ahead->mutex);
    ahead->waitingForWork.fetch_sub(1);
    if (ahead->stopping.load()) return false;
  }
}

void runReader(void* argument) {
  ReadAhead* ahead = static_cast<ReadAhead*>(argument);
  uint32_t number;
  while (!ahead->stopping.load() && claimFile(ahead, &number)) readFileAhead(ahead, number);
}

// The pool block the scanner coded from goes back.
void releaseTaken(ReadAhead* ahead, ReadSlot* slot) {
  if (ahead->takenBlock == kNoBlock) return;
  MutexHold hold(&ahead->mutex);
  giveBack(ahead, slot, ahead->takenBlock);
  ahead->takenBlock = kNoBlock;
}

}  // namespace

bool startReaders(ReadAhead* ahead, uint32_t readers, const FileIdentity& archive) {
  ahead->threadCount = 0;
  ahead->own = ahead->pool = nullptr;
  if (readers == 0) return false;
  ahead->own = new (std::nothrow) uint8_t[static_cast<size_t>(kReadAheadFiles) * kBlockSize];
  ahead->pool = new (std::nothrow) uint8_t[static_cast<size_t>(kPoolBlocks) * kBlockSize];
  if (!ahead->own || !ahead->pool) {
    delete[] ahead->own;
    delete[] ahead->pool;
    ahead->own = ahead->pool = nullptr;
    return false;
  }
  initMutex(&ahead->mutex);
  initCondition(&ahead->workWake);
  initCondition(&ahead->roomWake);
  initCondition(&ahead->scannerWake);
  ahead->archive = archive;
  for (uint32_t k = 0; k < kReadAheadFiles; ++k)
    ahead->slots[k].own = ahead->own + static_cast<size_t>(k) * kBlockSize;
  // Taken from the end: block 0 first, and the blocks freed last are the
  // ones taken next, so that few pages are touched.
  for (uint32_t k = 0; k < kPoolBlocks; ++k) ahead->freeBlocks[k] = kPoolBlocks - 1 - k;
  ahead->freeCount = kPoolBlocks;
  ahead->head.store(0);
  ahead->claimed.store(0);
  ahead->queued.store(0);
  ahead->queuing = 0;
  ahead->takenBlock = kNoBlock;
  ahead->tookOwn = false;
  ahead->stopping.store(false);
  ahead->scannerWaits.store(false);
  ahead->waitingForWork.store(0);
  ahead->waitingForRoom.store(0);
  if (readers > kMaxReaders) readers = kMaxReaders;
  while (ahead->threadCount < readers &&
         startThread(&ahead->threads[ahead->threadCount], &runReader, ahead) == Outcome::kDone)
    ++ahead->threadCount;
  if (ahead->threadCount > 0) return true;
  stopReaders(ahead);
  return false;
}

void stopReaders(ReadAhead* ahead) {
  if (!ahead->pool) return;
  {
    MutexHold hold(&ahead->mutex);
    ahead->stopping.store(true);
    broadcastCondition(&ahead->workWake);
    broadcastCondition(&ahead->roomWake);
  }
  for (uint32_t k = 0; k < ahead->threadCount; ++k) joinThread(&ahead->threads[k]);
  ahead->threadCount = 0;
  destroyCondition(&ahead->scannerWake);
  destroyCondition(&ahead->roomWake);
  destroyCondition(&ahead->workWake);
  destroyMutex(&ahead->mutex);
  delete[] ahead->own;
  delete[] ahead->pool;
  ahead->own = ahead->pool = nullptr;
}

void queueFile(ReadAhead* ahead, DirectoryStream* dir, const char* name) {
  ReadSlot* slot = slotOf(ahead, ahead->queuing++);
  slot->dir = dir;
  slot->name = name;
  slot->stage.store(kQueued, std::memory_order_relaxed);
  slot->ended = false;
  slot->ringFirst = slot->ringCount = 0;
  slot->held = 0;
}

void sendQueued(ReadAhead* ahead) {
  const uint32_t before = ahead->queued.load(std::memory_order_relaxed);
  if (ahead->queuing == before) return;
  ahead->queued.store(ahead->queuing);
  if (ahead->waitingForWork.load() == 0) return;
  MutexHold hold(&ahead->mutex);
  if (ahead->queuing - before > 1)
    broadcastCondition(&ahead->workWake);
  else
    signalCondition(&ahead->workWake);
}

ReadSlot* takeFile(ReadAhead* ahead) {
  const uint32_t head = ahead->head.load(std::memory_order_relaxed);
  if (head == ahead->queuing) return nullptr;
  ReadSlot* slot = slotOf(ahead, head);
  awaitReader(ahead, [slot] { return slot->stage.load() != kQueued; });
  ahead->tookOwn = false;
  return slot;
}

uint32_t nextBlock(ReadAhead* ahead, const uint8_t** bytes) {
  ReadSlot* slot = slotOf(ahead, ahead->head.load(std::memory_order_relaxed));
  if (!ahead->tookOwn) {
    ahead->tookOwn = true;
    if (slot->ownBytes > 0) {
      *bytes = slot->own;
      return slot->ownBytes;
    }
  }
  if (slot->stage.load() == kReadToEnd) return 0;
  releaseTaken(ahead, slot);
  MutexHold hold(&ahead->mutex);
  awaitUnderMutex(ahead, [slot] { return slot->ringCount > 0 || slot->ended; });
  if (slot->ringCount == 0) return 0;
  uint32_t block = slot->ring[slot->ringFirst];
  uint32_t size = slot->ringBytes[slot->ringFirst];
  slot->ringFirst = (slot->ringFirst + 1) % kShareBlocks;
  --slot->ringCount;
  ahead->takenBlock = block;
  *bytes = poolBlock(ahead, block);
  return size;
}

void finishFile(ReadAhead* ahead) {
  const uint32_t head = ahead->head.load(std::memory_order_relaxed);
  ReadSlot* slot = slotOf(ahead, head);
  if (slot->stage.load() == kStreaming) {
    // Its reader lets go of the slot only at the end; what it read and the
    // scanner did not take (a file skipped once opened) goes back.
    releaseTaken(ahead, slot);
    MutexHold hold(&ahead->mutex);
    awaitUnderMutex(ahead, [slot] { return slot->ended; });
    while (slot->ringCount > 0) {
      giveBack(ahead, slot, slot->ring[slot->ringFirst]);
      slot->ringFirst = (slot->ringFirst + 1) % kShareBlocks;
      --slot->ringCount;
    }
  }
  ahead->head.store(head + 1);
  if (ahead->waitingForRoom.load() > 0) {
    MutexHold hold(&ahead->mutex);
    broadcastCondition(&ahead->roomWake);
  }
}

}  // namespace vorn
