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
//  - A file that is the archive (by the identity given to `start`) or not
//    a regular file is opened and closed, never read.
//  - Bounds: at most kReadAheadFiles files queued or read ahead, each with
//    one block of kBlockSize bytes of its own (4 MiB in all), and as many
//    descriptors open: a reader closes a file that it read to its end.
//  - A file costs no lock on either side when neither has to wait; a side
//    that waits (the scanner for a file's reader, a reader for work) spins
//    briefly, then sleeps, through the event counts of platform/threads.h.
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
  void finishFile() { ++head_; }

 private:
  static void runReader(void* argument);
  bool claimFile(uint32_t* number);
  void readFileAhead(uint32_t number);
  ReadSlot* slotOf(uint32_t number) { return &slots_[number % kReadAheadFiles]; }

  EventCount work_;   // bumped when files are sent, and at the stop
  EventCount files_;  // bumped when a reader is done with a file
  Thread threads_[kMaxReaders];
  uint32_t threadCount_ = 0;
  FileIdentity archive_;
  uint8_t* own_ = nullptr;  // kReadAheadFiles blocks, one a slot
  ReadSlot slots_[kReadAheadFiles];
  uint32_t head_ = 0;                 // the scanner's current file (the scanner's)
  uint32_t queuing_ = 0;              // files the scanner queued so far (the scanner's)
  std::atomic<uint32_t> queued_{0};   // files handed to the readers so far
  std::atomic<uint32_t> claimed_{0};  // files the readers took so far
  std::atomic<bool> stopping_{false};
};

}  // namespace vorn

#endif
