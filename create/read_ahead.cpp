#include "create/read_ahead.h"

#include <cerrno>
#include <new>

namespace vorn {

namespace {

// Looks at a flag, a pause apart, before a side goes to sleep: some tens
// of microseconds, a few small files' reading, so that waiting for the
// next file costs no system call on either side. (With a tenth of that the
// scanner slept on one file in seven of a tree of small files, and the
// sleeps and wake-ups took nearly half of the run.)
constexpr uint32_t kSpins = 2000;

ReadSlot* slotOf(ReadAhead* ahead, uint32_t number) {
  return &ahead->slots[number % kReadAheadFiles];
}

// Opens file `number` and reads its first block; once `done` is set the
// slot is the scanner's again. Then wakes the scanner if it sleeps: it sets
// `scannerWaits` before it looks again under the mutex, so it either sees
// `done` or is woken.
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
  startReading(&slot->reading, handle, slot->file);
  slot->ownBytes = readBlock(&slot->reading, slot->own, kBlockSize);
  if (slot->reading.ended && handle != kNoFile) {
    closeFileHandle(handle);
    slot->reading.file = kNoFile;
  }
  slot->done.store(true);
  if (!ahead->scannerWaits.load()) return;
  MutexHold hold(&ahead->mutex);
  signalCondition(&ahead->scannerWake);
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
    if (ahead->stopping.load()) return false;
    if (spins < kSpins) {
      spinPause();
      continue;
    }
    spins = 0;
    MutexHold hold(&ahead->mutex);
    ahead->waitingForWork.fetch_add(1);
    while (!ahead->stopping.load() && ahead->claimed.load() == ahead->queued.load())
      waitCondition(&ahead->workWake, &ahead->mutex);
    ahead->waitingForWork.fetch_sub(1);
  }
}

void runReader(void* argument) {
  ReadAhead* ahead = static_cast<ReadAhead*>(argument);
  uint32_t number;
  while (claimFile(ahead, &number)) readFileAhead(ahead, number);
}

}  // namespace

bool startReaders(ReadAhead* ahead, uint32_t readers, const FileIdentity& archive) {
  ahead->threadCount = 0;
  ahead->own = nullptr;
  if (readers == 0) return false;
  ahead->own = new (std::nothrow) uint8_t[static_cast<size_t>(kReadAheadFiles) * kBlockSize];
  if (!ahead->own) return false;
  initMutex(&ahead->mutex);
  initCondition(&ahead->workWake);
  initCondition(&ahead->scannerWake);
  ahead->archive = archive;
  for (uint32_t k = 0; k < kReadAheadFiles; ++k)
    ahead->slots[k].own = ahead->own + static_cast<size_t>(k) * kBlockSize;
  ahead->head = ahead->queuing = 0;
  ahead->queued.store(0);
  ahead->claimed.store(0);
  ahead->stopping.store(false);
  ahead->scannerWaits.store(false);
  ahead->waitingForWork.store(0);
  if (readers > kMaxReaders) readers = kMaxReaders;
  while (ahead->threadCount < readers &&
         startThread(&ahead->threads[ahead->threadCount], &runReader, ahead) == Outcome::kDone)
    ++ahead->threadCount;
  if (ahead->threadCount > 0) return true;
  stopReaders(ahead);
  return false;
}

void stopReaders(ReadAhead* ahead) {
  if (!ahead->own) return;
  {
    MutexHold hold(&ahead->mutex);
    ahead->stopping.store(true);
    broadcastCondition(&ahead->workWake);
  }
  for (uint32_t k = 0; k < ahead->threadCount; ++k) joinThread(&ahead->threads[k]);
  ahead->threadCount = 0;
  // Files handed over that the scanner never took.
  const uint32_t claimed = ahead->claimed.load();
  for (uint32_t n = ahead->head; n != claimed; ++n) {
    ReadSlot* slot = slotOf(ahead, n);
    if (slot->reading.file != kNoFile) closeFileHandle(slot->reading.file);
    slot->reading.file = kNoFile;
  }
  destroyCondition(&ahead->scannerWake);
  destroyCondition(&ahead->workWake);
  destroyMutex(&ahead->mutex);
  delete[] ahead->own;
  ahead->own = nullptr;
}

void queueFile(ReadAhead* ahead, DirectoryStream* dir, const char* name) {
  ReadSlot* slot = slotOf(ahead, ahead->queuing++);
  slot->dir = dir;
  slot->name = name;
  slot->reading.file = kNoFile;
  slot->done.store(false, std::memory_order_relaxed);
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

ReadSlot* takeFile(ReadAhead* ahead, FileReading* reading) {
  if (ahead->head == ahead->queuing) return nullptr;
  ReadSlot* slot = slotOf(ahead, ahead->head);
  for (uint32_t k = 0; k < kSpins && !slot->done.load(); ++k) spinPause();
  if (!slot->done.load()) {
    MutexHold hold(&ahead->mutex);
    ahead->scannerWaits.store(true);
    while (!slot->done.load()) waitCondition(&ahead->scannerWake, &ahead->mutex);
    ahead->scannerWaits.store(false);
  }
  *reading = slot->reading;
  slot->reading.file = kNoFile;
  return slot;
}

void finishFile(ReadAhead* ahead) {
  ++ahead->head;
}

}  // namespace vorn
