// The hand-off between the thread that decodes a compressed data section
// and the main thread that splits it: a ring of kDecodedBlocks blocks of
// decoded bytes, each carrying the events met while it was filled, in
// their places. The thread says nothing itself; the main thread takes the
// bytes and the events in one sequence and acts on each in turn.
//
// What callers may rely on:
//  - `start` starts `body(argument)` on a thread of its own (the
//    producer); false when the system refuses a thread: nothing runs then,
//    and the caller does the work itself. `finish` (main thread) asks the
//    producer to stop, if it has not ended, and joins it; call it once
//    after every `start` that returned true.
//  - Producer side. Bytes are written a chunk (kBlockSize bytes) at a
//    time into `chunk()`; `chunkFull` passes the whole chunk on and moves
//    to the next, which may wait for the main thread to free a block.
//    `event` places an event after every chunk passed on so far, and
//    before the chunk being written: the main thread meets it after
//    taking exactly those bytes. `read` places a read of the archive the
//    same way; reads with nothing between them are one. `end` passes the
//    chunk being written on with `lastBytes` of its bytes, then the end
//    event (`value`), and ends the producer's part. `stopAsked` turns
//    true once the main thread wants no more (the producer then returns
//    without ending); `chunkFull` returns false then.
//  - Main side: `next` gives the next item in order, waiting (asleep) for
//    the producer: a chunk of bytes (at most kBlockSize, passed on in the
//    producer's chunks), or an event. The bytes of a chunk stay valid
//    until the next call. After the end event, nothing more comes.
//  - Memory: the ring's blocks, in the caller's storage.
//  - Both sides sleep when they wait (event counts of platform/threads.h).
#ifndef VORN_EXTRACT_DECODED_RING_H
#define VORN_EXTRACT_DECODED_RING_H

#include <atomic>
#include <cstdint>

#include "coro/window_ops.h"
#include "platform/threads.h"

namespace vorn {

// Measured against 2 and 8 blocks and 128 KiB and 1 MiB (docs/performance.md).
constexpr uint32_t kDecodedBlocks = 4;
constexpr uint32_t kDecodedBlockSize = 256 * 1024;
constexpr uint32_t kChunksInBlock = kDecodedBlockSize / kBlockSize;
static_assert(kDecodedBlockSize % kBlockSize == 0, "a block holds whole chunks");

enum class RingItemKind : uint8_t {
  kBytes,
  kRead,        // value: the bytes the read gave (0: the archive ended)
  kReadFailed,  // value: its errno
  kDamage,      // value: what the decompressor met (ZstdDamage)
  kEnd,         // value: the producer's own
};

struct RingItem {
  RingItemKind kind;
  uint32_t value;
  const uint8_t* bytes;  // kBytes
  uint32_t size;
};

struct DecodedBlock {
  // At most one read between two chunks, and a few events a run (a failed
  // read, the decompressor's damage, the end); the reads a failed one
  // splits are counted among those.
  static constexpr uint32_t kMostEvents = kChunksInBlock + 8;
  struct Event {
    uint32_t at;  // the block's bytes before it
    RingItemKind kind;
    uint32_t value;
  };
  uint8_t* bytes;
  uint32_t size;
  uint32_t eventCount;
  Event events[kMostEvents];
};

class DecodedRing {
 public:
  bool start(uint8_t* const* blocks, ThreadBody body, void* argument);
  void finish();

  // Producer side.
  uint8_t* chunk() const { return current_->bytes + current_->size; }
  bool chunkFull();
  void event(RingItemKind kind, uint32_t value);
  void read(uint32_t bytes);
  void end(uint32_t lastBytes, uint32_t value);
  bool stopAsked() const { return stop_.load(std::memory_order_relaxed); }

  // Main side.
  RingItem next();

  // Tests only: the seams of the two waits (EventCount::setSeam).
  void setSeams(void (*seam)(void* argument), void* argument);
  // Tests only: how thread starts are made (a refusing one, say).
  void setStarter(Outcome (*starter)(Thread*, ThreadBody, void*)) { starter_ = starter; }

 private:
  static void runProducer(void* argument);
  bool takeFreeBlock();
  void publish();
  void releaseTaken();

  Outcome (*starter_)(Thread*, ThreadBody, void*) = &startThread;
  void (*seam_)(void*) = nullptr;
  void* seamArgument_ = nullptr;
  ThreadBody body_ = nullptr;
  void* argument_ = nullptr;
  DecodedBlock blocks_[kDecodedBlocks];
  Thread thread_;
  bool running_ = false;
  EventCount filled_;  // bumped when a block is passed on, or the producer returns
  EventCount freed_;   // bumped when the main thread frees a block, or asks to stop
  // The producer's.
  DecodedBlock* current_ = nullptr;
  uint32_t made_ = 0;  // blocks passed on
  // The main thread's.
  uint32_t taken_ = 0;     // blocks looked at (the one in hand among them)
  uint32_t position_ = 0;  // in the block in hand
  uint32_t nextEvent_ = 0;
  bool holding_ = false;
  bool ended_ = false;
  std::atomic<uint32_t> published_{0};  // blocks passed on, as the main thread sees them
  std::atomic<uint32_t> released_{0};   // blocks the main thread is done with
  std::atomic<bool> returned_{false};   // the producer returned without an end
  std::atomic<bool> stop_{false};
};

}  // namespace vorn

#endif
