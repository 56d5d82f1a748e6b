#include "create/read_ahead.h"

#include <cerrno>
#include <new>

namespace vorn {

namespace {

// The scanner looks at the count, a pause apart (some 25 µs in all, a small
// file's reading), before it goes to sleep waiting for its file's reader:
// with a tenth of that it took more processor time, not less, sleeping
// and being woken (docs/performance.md). The readers never spin: one with
// nothing to do sleeps at once, and costs nothing.
constexpr uint32_t kScannerSpins = 2000;

}  // namespace

bool ReadAhead::takeBlock(uint16_t* block) {
  MutexHold hold(&poolMutex_);
  if (freeCount_ == 0) return false;
  *block = freeBlocks_[--freeCount_];
  return true;
}

void ReadAhead::giveBlocks(ReadSlot* slot) {
  if (slot->blockCount == 0) return;
  MutexHold hold(&poolMutex_);
  for (uint32_t k = 0; k < slot->blockCount; ++k) freeBlocks_[freeCount_++] = slot->blocks[k];
  slot->blockCount = 0;
}

// Opens file `number` and reads it into blocks of the pool, whole where it
// fits them; once `done` is set the slot is the scanner's again.
void ReadAhead::readFileAhead(uint32_t number) {
  ReadSlot* slot = slotOf(number);
  FileHandle handle = openFileIn(slot->dir, slot->name, &slot->file);
  slot->openFailure = handle == kNoFile ? errno : 0;
  // The archive being written is recognised and skipped by the scanner;
  // reading it here would only chase its growth.
  if (handle != kNoFile && sameFile(slot->file.identity, archive_)) {
    closeFileHandle(handle);
    handle = kNoFile;
  }
  startReading(&slot->reading, handle, slot->file);
  slot->blockCount = 0;
  slot->lastBytes = 0;
  uint16_t block;
  while (!slot->reading.ended && slot->blockCount < kMostBlocksAFile && takeBlock(&block)) {
    uint32_t n = readBlock(&slot->reading, blockMemory(block), kBlockSize);
    if (n == 0) {
      // Ended (or failed) right at the block's start: the block goes back.
      MutexHold hold(&poolMutex_);
      freeBlocks_[freeCount_++] = block;
      break;
    }
    slot->blocks[slot->blockCount++] = block;
    slot->lastBytes = n;
  }
  if (slot->reading.ended && handle != kNoFile) {
    closeFileHandle(handle);
    slot->reading.file = kNoFile;
  }
  // Release: everything written to the slot above is seen by the scanner
  // once its acquire load sees `done`.
  slot->done.store(true, std::memory_order_release);
  files_.notify();
}

// The next file to read, or false once the readers stop.
bool ReadAhead::claimFile(uint32_t* number) {
  for (;;) {
    uint32_t next = claimed_.load(std::memory_order_relaxed);
    // Acquire: a file counted in `queued` comes with its slot as the
    // scanner filled it in (the release in sendQueued).
    bool queued = false;
    awaitEvent(&work_, 0, [&] {
      next = claimed_.load(std::memory_order_relaxed);
      queued = next != queued_.load(std::memory_order_acquire);
      return queued || stopping_.load(std::memory_order_relaxed);
    });
    if (!queued) return false;
    // Relaxed: the claim only decides which reader takes the file; what is
    // in its slot came with `queued` above.
    if (claimed_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
      *number = next;
      return true;
    }
  }
}

void ReadAhead::runReader(void* argument) {
  ReadAhead* ahead = static_cast<ReadAhead*>(argument);
  uint32_t number;
  while (ahead->claimFile(&number)) ahead->readFileAhead(number);
}

bool ReadAhead::start(uint32_t readers, const FileIdentity& archive) {
  threadCount_ = 0;
  own_ = nullptr;
  if (readers == 0) return false;
  own_ = new (std::nothrow) uint8_t[static_cast<size_t>(kReadAheadBlocks) * kBlockSize];
  if (!own_) return false;
  work_.init();
  files_.init();
  initMutex(&poolMutex_);
  archive_ = archive;
  for (uint32_t k = 0; k < kReadAheadBlocks; ++k)
    freeBlocks_[k] = static_cast<uint16_t>(kReadAheadBlocks - 1 - k);
  freeCount_ = kReadAheadBlocks;
  for (uint32_t k = 0; k < kReadAheadFiles; ++k) slots_[k].blockCount = 0;
  head_ = queuing_ = 0;
  // Before the threads start, which orders these for them.
  queued_.store(0, std::memory_order_relaxed);
  claimed_.store(0, std::memory_order_relaxed);
  stopping_.store(false, std::memory_order_relaxed);
  if (readers > kMaxReaders) readers = kMaxReaders;
  while (threadCount_ < readers &&
         startThread(&threads_[threadCount_], &runReader, this) == Outcome::kDone)
    ++threadCount_;
  if (threadCount_ > 0) return true;
  stop();
  return false;
}

void ReadAhead::stop() {
  if (!own_) return;
  // Relaxed: the notify after it is what the readers' waits look at, and
  // they test the flag again once its count has moved.
  stopping_.store(true, std::memory_order_relaxed);
  work_.notify();
  for (uint32_t k = 0; k < threadCount_; ++k) joinThread(&threads_[k]);
  threadCount_ = 0;
  // Files handed over that the scanner never took (the joins ordered the
  // readers' last writes before these reads).
  const uint32_t claimed = claimed_.load(std::memory_order_relaxed);
  for (uint32_t n = head_; n != claimed; ++n) {
    ReadSlot* slot = slotOf(n);
    if (slot->reading.file != kNoFile) closeFileHandle(slot->reading.file);
    slot->reading.file = kNoFile;
    slot->blockCount = 0;
  }
  destroyMutex(&poolMutex_);
  files_.destroy();
  work_.destroy();
  delete[] own_;
  own_ = nullptr;
}

void ReadAhead::queueFile(DirectoryStream* dir, const char* name) {
  ReadSlot* slot = slotOf(queuing_++);
  slot->dir = dir;
  slot->name = name;
  slot->reading.file = kNoFile;
  // Relaxed: published to the readers with the slot by sendQueued's
  // release; the scanner took the slot's last file before (its acquire).
  slot->done.store(false, std::memory_order_relaxed);
}

void ReadAhead::sendQueued() {
  if (queuing_ == queued_.load(std::memory_order_relaxed)) return;
  // Release: the slots queued since the last call are filled in before a
  // reader can count them (its acquire in claimFile).
  queued_.store(queuing_, std::memory_order_release);
  work_.notify();
}

ReadSlot* ReadAhead::takeFile(FileReading* reading) {
  if (head_ == queuing_) return nullptr;
  ReadSlot* slot = slotOf(head_);
  // Acquire: what the reader wrote to the slot before `done` (its release).
  awaitEvent(&files_, kScannerSpins, [slot] { return slot->done.load(std::memory_order_acquire); });
  *reading = slot->reading;
  slot->reading.file = kNoFile;
  return slot;
}

void ReadAhead::finishFile() {
  giveBlocks(slotOf(head_));
  ++head_;
}

}  // namespace vorn
