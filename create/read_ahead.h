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
//    a failed open), its first block (`own`, `ownBytes`) and the state of
//    its reading (file_reading.h). A file longer than its first block is
//    handed over open, and the scanner reads the rest itself, as it reads
//    a file that was not read ahead; `finishFile` lets the slot go.
//  - A file that is the archive (by the identity given to `startReaders`)
//    or not a regular file is opened and closed, never read.
//  - Bounds: at most kReadAheadFiles files queued or read ahead, each with
//    one block of kBlockSize bytes of its own (4 MiB in all), and as many
//    descriptors open: a reader closes a file that it read to its end.
//  - A file costs no lock on either side when neither has to wait; a side
//    that waits spins briefly, then sleeps.
//  - `stopReaders` (at the end, or when creation stops early) ends the
//    threads and closes what the queue still holds; the directories of
//    queued files must stay open until then or until their files are
//    taken.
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

struct ReadSlot {
  // Set by the scanner before it queues the file.
  DirectoryStream* dir;
  const char* name;
  uint8_t* own;  // the slot's block (kBlockSize bytes)
  // Set by the reader before `done`.
  InputFile file;
  int openFailure;  // errno of a failed open
  uint32_t ownBytes;
  FileReading reading;  // open (handed over) unless it ended in the first block
  std::atomic<bool> done;
};

struct ReadAhead {
  Mutex mutex;
  Condition workWake;     // a file queued, or stop
  Condition scannerWake;  // a file read
  Thread threads[kMaxReaders];
  uint32_t threadCount;
  FileIdentity archive;
  uint8_t* own;  // kReadAheadFiles blocks, one a slot
  ReadSlot slots[kReadAheadFiles];
  uint32_t head;                  // the scanner's current file (the scanner's)
  uint32_t queuing;               // files the scanner queued so far (the scanner's)
  std::atomic<uint32_t> queued;   // files handed to the readers so far
  std::atomic<uint32_t> claimed;  // files the readers took so far
  std::atomic<bool> stopping;
  std::atomic<bool> scannerWaits;
  std::atomic<uint32_t> waitingForWork;
};

// Starts up to `readers` threads (at most kMaxReaders); false when none
// could start or the pool's memory is not there: the scanner then reads
// every file itself.
bool startReaders(ReadAhead* ahead, uint32_t readers, const FileIdentity& archive);
void stopReaders(ReadAhead* ahead);

inline uint32_t filesQueued(const ReadAhead* ahead) {
  return ahead->queuing - ahead->head;
}
// Room for another file: fewer than kReadAheadFiles queued.
inline bool canQueue(const ReadAhead* ahead) {
  return filesQueued(ahead) < kReadAheadFiles;
}
// Queues a file; the readers see it after `sendQueued`, which wakes them
// once for all the files queued since the last call.
void queueFile(ReadAhead* ahead, DirectoryStream* dir, const char* name);
void sendQueued(ReadAhead* ahead);
// The oldest queued file, once its reader is done; null when none is
// queued. Its reading goes to `reading`: a file handed over open is the
// caller's to read on and to close.
ReadSlot* takeFile(ReadAhead* ahead, FileReading* reading);
void finishFile(ReadAhead* ahead);

}  // namespace vorn

#endif
