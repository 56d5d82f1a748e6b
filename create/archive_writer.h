// The archive's blocks written on a thread of their own, so that the main
// thread only walks and codes. The blocks go through a ring of
// kArchiveBlocksInFlight, in order, each written whole in one call.
//
// What callers (archive_output.cpp) may rely on:
//  - `start` takes the ring (kArchiveBlocksInFlight blocks of
//    kArchiveBlockSize bytes, the caller's) and starts the thread; false
//    when the system refuses a thread: the caller then writes itself.
//  - `firstBlock` is the block to fill first; `send` hands the filled one
//    over and gives the next, once the thread is done with it: null once a
//    write has failed (errno is that write's reason then). No block sent
//    after a failed one is written: the archive stops at the first failure.
//  - `finish` waits until every block sent is written; kFailed, with the
//    failed write's errno, when one was not.
//  - `stop` (at the end, or when creation stops early) writes what was sent
//    and ends the thread; it keeps errno.
//  - The written bytes reach the progress (progressWritten) on the calling
//    thread, as the thread reports them done.
//  - Memory: the ring, kArchiveBlocksInFlight * kArchiveBlockSize bytes.
//    Both sides sleep when they wait (event counts of platform/threads.h):
//    a thread with nothing to write costs nothing.
#ifndef VORN_CREATE_ARCHIVE_WRITER_H
#define VORN_CREATE_ARCHIVE_WRITER_H

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/results.h"
#include "platform/threads.h"

namespace vorn {

// Measured against 2 and 8 (docs/performance.md): 4 blocks, 512 KiB.
constexpr uint32_t kArchiveBlocksInFlight = 4;

class ArchiveWriter {
 public:
  bool start(std::FILE* archive, uint8_t* const* blocks);
  void stop();
  uint8_t* firstBlock() const { return blocks_[0]; }
  uint8_t* send(uint32_t used);
  Outcome finish();

 private:
  static void runWriter(void* argument);
  void write();
  bool ready() const;
  void reportWritten();

  std::FILE* archive_ = nullptr;
  uint8_t* blocks_[kArchiveBlocksInFlight] = {};
  uint32_t sizes_[kArchiveBlocksInFlight] = {};
  Thread thread_;
  bool running_ = false;
  EventCount work_;                   // bumped when a block is sent, and at the stop
  EventCount done_;                   // bumped when the thread is done with a block
  uint32_t sent_ = 0;                 // blocks sent (the caller's)
  uint64_t reported_ = 0;             // bytes told to the progress (the caller's)
  int failure_ = 0;                   // errno of the failed write, before `failed_`
  std::atomic<uint32_t> queued_{0};   // blocks sent, as the thread sees them
  std::atomic<uint32_t> written_{0};  // blocks the thread is done with
  std::atomic<uint64_t> bytes_{0};    // bytes it wrote
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopping_{false};
};

}  // namespace vorn

#endif
