// The files of the walk read ahead of the scanner by a small pool of
// threads. The scanner stays the one walker and the one writer: it queues
// the next files of the walk in the walk's order, takes each one back in
// that order and codes it as if it had read it itself; the threads only
// open, check and read, and never print.
//
// What callers (the scanner) may rely on:
//  - `queueFile` puts a file at the end of the queue (the readers see it
//    after `sendQueued`); `takeFile` gives the oldest one back once its
//    reader is done with it: what the open found (InputFile, the errno of
//    a failed open), the blocks read ahead (`blockCount`, `blockOf`)
//    and the state of its reading (file_reading.h). A file is read whole
//    when it fits kMostBlocksAFile blocks and the pool has them free;
//    otherwise it is handed over open after what was read, and the scanner
//    reads the rest itself, as it reads a file that was not read ahead;
//    `finishFile` lets the slot and its blocks go.
//  - A file that is the archive (by the identity given to `start`) or not
//    a regular file is opened and closed, never read.
//  - Bounds: at most kReadAheadFiles files queued or read ahead, and as
//    many descriptors open (a reader closes a file that it read to its
//    end); the blocks read ahead share one pool of kReadAheadBlocks blocks
//    of kBlockSize bytes (4 MiB), which a reader never waits for.
//  - A file costs no lock on either side when neither has to wait, apart
//    from the pool's mutex, held for a block's taking and a file's giving
//    back. A reader with nothing to do sleeps at once; the scanner, waiting
//    for its file, looks kScannerSpins times first, then sleeps (the event
//    counts of platform/threads.h).
//  - `stop` (at the end, or when creation stops early) ends the threads
//    and closes what the queue still holds. The directories of queued
//    files are shared for reading (shareForReading, directories.h) before
//    their first file is queued, and stay open until then or until their
//    files are taken.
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
constexpr uint32_t kMaxReaders = 16;
constexpr uint32_t kReadAheadBlocks = 64;
constexpr uint32_t kMostBlocksAFile = 16;  // 1 MiB: a large file leaves the pool to the others

struct ReadSlot {
  // Set by the scanner before it queues the file.
  DirectoryStream* dir;
  const char* name;
  // Set by the reader before `done`.
  InputFile file;
  int openFailure;                    // errno of a failed open
  uint32_t blockCount;                // blocks read ahead, each full but the last
  uint16_t blocks[kMostBlocksAFile];  // the pool's blocks, in the file's order
  uint32_t lastBytes;                 // bytes in the last of them
  FileReading reading;                // open (handed over) unless it was read to its end
  std::atomic<bool> done;
};

class ReadAhead {
 public:
  // Starts up to `readers` threads (at most kMaxReaders); false when none
  // could start or the pool's memory is not there: the scanner then reads
  // every file itself.
  bool start(uint32_t readers, const FileIdentity& archive);
  void stop();

  uint32_t filesQueued() const { return queuing_ - head_; }
  // Room for another file: fewer than kReadAheadFiles queued.
  bool canQueue() const { return filesQueued() < kReadAheadFiles; }
  // Queues a file; the readers see it after `sendQueued`, which wakes them
  // once for all the files queued since the last call.
  void queueFile(DirectoryStream* dir, const char* name);
  void sendQueued();
  // The oldest queued file, once its reader is done; null when none is
  // queued. Its reading goes to `reading`: a file handed over open is the
  // caller's to read on and to close.
  ReadSlot* takeFile(FileReading* reading);
  // Block `k` of a slot taken; its bytes in `*bytes`.
  const uint8_t* blockOf(const ReadSlot* slot, uint32_t k, uint32_t* bytes) const {
    *bytes = k + 1 < slot->blockCount ? kBlockSize : slot->lastBytes;
    return blockMemory(slot->blocks[k]);
  }
  void finishFile();

 private:
  static void runReader(void* argument);
  bool claimFile(uint32_t* number);
  void readFileAhead(uint32_t number);
  ReadSlot* slotOf(uint32_t number) { return &slots_[number % kReadAheadFiles]; }
  uint8_t* blockMemory(uint32_t block) const {
    return own_ + static_cast<size_t>(block) * kBlockSize;
  }
  bool takeBlock(uint16_t* block);
  void giveBlocks(ReadSlot* slot);

  EventCount work_;   // bumped when files are sent, and at the stop
  EventCount files_;  // bumped when a reader is done with a file
  Thread threads_[kMaxReaders];
  uint32_t threadCount_ = 0;
  FileIdentity archive_;
  uint8_t* own_ = nullptr;  // the pool's kReadAheadBlocks blocks
  Mutex poolMutex_;
  uint16_t freeBlocks_[kReadAheadBlocks];  // under poolMutex_
  uint32_t freeCount_ = 0;                 // under poolMutex_
  ReadSlot slots_[kReadAheadFiles];
  uint32_t head_ = 0;                 // the scanner's current file (the scanner's)
  uint32_t queuing_ = 0;              // files the scanner queued so far (the scanner's)
  std::atomic<uint32_t> queued_{0};   // files handed to the readers so far
  std::atomic<uint32_t> claimed_{0};  // files the readers took so far
  std::atomic<bool> stopping_{false};
};

}  // namespace vorn

#endif
