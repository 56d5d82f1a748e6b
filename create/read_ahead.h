// The files of the walk read ahead of the scanner by a small pool of
// threads. The scanner stays the one walker and the one writer: it queues
// the next files of the walk in the walk's order, takes each one back in
// that order and codes it as if it had read it itself; the threads only
// open, check and read, and never print.
//
// What callers (the scanner) may rely on:
//  - `queueFile` puts a file at the end of the queue; `takeFile` gives the
//    oldest one back once its reader has opened it, with what the open
//    found (InputFile, the errno of a failed open); `nextBlock` then hands
//    its bytes block by block, in order, as the reader reads them, and 0
//    once it has ended, when `reading` says how (FileReading's rules:
//    changed, failed and why); `finishFile` lets it go.
//  - A file that is the archive (by the identity given to `startReaders`)
//    or not a regular file is opened and closed, never read.
//  - Bounds: at most kReadAheadFiles files queued or read ahead; each has
//    a block of kBlockSize bytes of its own for its first bytes, and a file
//    longer than that goes on in blocks of a shared pool of kPoolBlocks,
//    at most kShareBlocks of them (1 MiB) ahead of the scanner: its reader
//    waits until the scanner takes them, so a large file streams through.
//    8 MiB in all. A reader holds its file open only while it reads it:
//    at most one descriptor a thread.
//  - No deadlock: a file other than the scanner's current one takes a pool
//    block only while more than a share's worth stays free.
//  - A file that fits its first block costs no lock on either side when
//    neither has to wait; a side that waits spins briefly, then sleeps.
//  - `stopReaders` (at the end, or when creation stops early) ends the
//    threads and closes what they hold; the directories of queued files
//    must stay open until then or until their files are finished.
#ifndef VORN_CREATE_READ_AHEAD_H
#define VORN_CREATE_READ_AHEAD_H

#include <atomic>
#include <cstdint>

#include "coro/window_ops.h"
#include "create/file_reading.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace vorn {

constexpr uint32_t kReadAheadFiles = 64;  // a power of two: slot numbers wrap with uint32_t
constexpr uint32_t kPoolBlocks = 64;
constexpr uint32_t kShareBlocks = (1u << 20) / kBlockSize;
constexpr uint32_t kMaxReaders = 16;

// Where a queued file stands.
enum ReadStage : uint32_t {
  kQueued,     // its reader opens it and reads its first block
  kStreaming,  // opened, first block read, more follows through the pool
  kReadToEnd,  // all of it read (or none: not opened, not read); the reader is done with it
};

struct ReadSlot {
  // Set by the scanner before it queues the file.
  DirectoryStream* dir;
  const char* name;
  uint8_t* own;  // the slot's block (kBlockSize bytes)
  // Set by the reader before `stage` leaves kQueued.
  InputFile file;
  int openFailure;  // errno of a failed open
  uint32_t ownBytes;
  FileReading reading;  // final at kReadToEnd, or once `ended` under the mutex
  std::atomic<uint32_t> stage;
  // The blocks after the first, under the mutex.
  bool ended;
  uint32_t ring[kShareBlocks];  // read and not yet taken, in order
  uint32_t ringBytes[kShareBlocks];
  uint32_t ringFirst;
  uint32_t ringCount;
  uint32_t held;  // pool blocks this file holds (its ring, the one read, the one taken)
};

struct ReadAhead {
  Mutex mutex;
  Condition workWake;     // a file queued, or stop
  Condition roomWake;     // a pool block freed, the head moved, or stop
  Condition scannerWake;  // a file read or a block of it
  Thread threads[kMaxReaders];
  uint32_t threadCount;
  FileIdentity archive;
  uint8_t* own;   // kReadAheadFiles blocks, one a slot
  uint8_t* pool;  // kPoolBlocks blocks
  uint32_t freeBlocks[kPoolBlocks];  // under the mutex
  uint32_t freeCount;
  ReadSlot slots[kReadAheadFiles];
  std::atomic<uint32_t> head;     // the scanner's current file
  std::atomic<uint32_t> claimed;  // files handed to readers so far
  std::atomic<uint32_t> queued;   // files handed to the readers' queue so far
  uint32_t queuing;               // files the scanner queued so far (the scanner's)
  uint32_t takenBlock;            // the pool block the scanner codes from, or none
  bool tookOwn;                   // the current file's own block was handed out
  std::atomic<bool> stopping;
  std::atomic<bool> scannerWaits;
  std::atomic<uint32_t> waitingForWork;
  std::atomic<uint32_t> waitingForRoom;
};

// Starts up to `readers` threads (at most kMaxReaders); false when none
// could start or the pool's memory is not there: the scanner then reads
// every file itself.
bool startReaders(ReadAhead* ahead, uint32_t readers, const FileIdentity& archive);
void stopReaders(ReadAhead* ahead);

// Called by the scanner only (it alone moves both counts).
inline uint32_t filesQueued(const ReadAhead* ahead) {
  return ahead->queuing - ahead->head.load(std::memory_order_relaxed);
}
// Room for another file: fewer than kReadAheadFiles queued.
inline bool canQueue(const ReadAhead* ahead) {
  return filesQueued(ahead) < kReadAheadFiles;
}
// Queues a file; the readers see it after `sendQueued`, which wakes them
// once for all the files queued since the last call.
void queueFile(ReadAhead* ahead, DirectoryStream* dir, const char* name);
void sendQueued(ReadAhead* ahead);
// The oldest queued file, once opened; null when none is queued.
ReadSlot* takeFile(ReadAhead* ahead);
// The next block of the file taken (the block before it goes back to the
// pool); its bytes in `bytes`. 0 once the file has ended.
uint32_t nextBlock(ReadAhead* ahead, const uint8_t** bytes);
void finishFile(ReadAhead* ahead);

}  // namespace vorn

#endif
