#include "create/archive_writer.h"

#include <cerrno>

#include "platform/streams.h"
#include "report/progress.h"

namespace vorn {

bool ArchiveWriter::start(std::FILE* archive, uint8_t* const* blocks) {
  archive_ = archive;
  for (uint32_t k = 0; k < kArchiveBlocksInFlight; ++k) blocks_[k] = blocks[k];
  sent_ = 0;
  reported_ = 0;
  failure_ = 0;
  // Before the thread starts, which orders these for it.
  queued_.store(0, std::memory_order_relaxed);
  written_.store(0, std::memory_order_relaxed);
  bytes_.store(0, std::memory_order_relaxed);
  failed_.store(false, std::memory_order_relaxed);
  stopping_.store(false, std::memory_order_relaxed);
  work_.init();
  done_.init();
  running_ = startThread(&thread_, &runWriter, this) == Outcome::kDone;
  if (!running_) {
    done_.destroy();
    work_.destroy();
  }
  return running_;
}

void ArchiveWriter::stop() {
  if (!running_) return;
  int saved = errno;
  // Relaxed: the notify is what the thread's wait looks at.
  stopping_.store(true, std::memory_order_relaxed);
  work_.notify();
  joinThread(&thread_);
  running_ = false;
  reportWritten();
  done_.destroy();
  work_.destroy();
  errno = saved;
}

void ArchiveWriter::runWriter(void* argument) {
  static_cast<ArchiveWriter*>(argument)->write();
}

// Blocks in the order sent; after a failed one, the rest are only counted.
void ArchiveWriter::write() {
  for (uint32_t next = 0;; ++next) {
    bool queued = false;
    // Acquire: a block counted in `queued_` comes with its bytes and size.
    awaitEvent(&work_, 0, [&] {
      queued = queued_.load(std::memory_order_acquire) != next;
      return queued || stopping_.load(std::memory_order_relaxed);
    });
    if (!queued) return;
    const uint32_t slot = next % kArchiveBlocksInFlight;
    if (!failed_.load(std::memory_order_relaxed)) {
      if (writeBytes(archive_, blocks_[slot], sizes_[slot]) == Outcome::kDone) {
        bytes_.fetch_add(sizes_[slot], std::memory_order_relaxed);
      } else {
        failure_ = errno;
        failed_.store(true, std::memory_order_release);
      }
    }
    // Release: the caller reuses the block, and reads `failure_`, after it.
    written_.store(next + 1, std::memory_order_release);
    done_.notify();
  }
}

void ArchiveWriter::reportWritten() {
  uint64_t bytes = bytes_.load(std::memory_order_relaxed);
  if (bytes > reported_) progressWritten(static_cast<size_t>(bytes - reported_));
  reported_ = bytes;
}

bool ArchiveWriter::ready() const {
  return sent_ - written_.load(std::memory_order_acquire) < kArchiveBlocksInFlight ||
         failed_.load(std::memory_order_acquire);
}

uint8_t* ArchiveWriter::send(uint32_t used) {
  sizes_[sent_ % kArchiveBlocksInFlight] = used;
  ++sent_;
  // Release: the block's bytes and size before the thread counts it.
  queued_.store(sent_, std::memory_order_release);
  work_.notify();
  awaitEvent(&done_, 0, [this] { return ready(); });
  reportWritten();
  if (failed_.load(std::memory_order_acquire)) {
    errno = failure_;
    return nullptr;
  }
  return blocks_[sent_ % kArchiveBlocksInFlight];
}

Outcome ArchiveWriter::finish() {
  awaitEvent(&done_, 0, [this] { return written_.load(std::memory_order_acquire) == sent_; });
  reportWritten();
  if (!failed_.load(std::memory_order_acquire)) return Outcome::kDone;
  errno = failure_;
  return Outcome::kFailed;
}

}  // namespace vorn
