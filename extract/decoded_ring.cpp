#include "extract/decoded_ring.h"

#include "platform/checks.h"

namespace vorn {

bool DecodedRing::start(uint8_t* const* blocks, ThreadBody body, void* argument) {
  for (uint32_t k = 0; k < kDecodedBlocks; ++k) {
    blocks_[k].bytes = blocks[k];
    blocks_[k].size = 0;
    blocks_[k].eventCount = 0;
  }
  current_ = &blocks_[0];
  made_ = 0;
  taken_ = 0;
  position_ = 0;
  nextEvent_ = 0;
  holding_ = false;
  ended_ = false;
  body_ = body;
  argument_ = argument;
  // Before the thread starts, which orders these for it.
  published_.store(0, std::memory_order_relaxed);
  released_.store(0, std::memory_order_relaxed);
  returned_.store(false, std::memory_order_relaxed);
  stop_.store(false, std::memory_order_relaxed);
  filled_.init();
  freed_.init();
  filled_.setSeam(seam_, seamArgument_);
  freed_.setSeam(seam_, seamArgument_);
  running_ = starter_(&thread_, &runProducer, this) == Outcome::kDone;
  if (!running_) {
    freed_.destroy();
    filled_.destroy();
  }
  return running_;
}

void DecodedRing::finish() {
  if (!running_) return;
  // Relaxed: the notify is what the producer's wait looks at, and its
  // other looks only need to see it at some point.
  stop_.store(true, std::memory_order_relaxed);
  freed_.notify();
  joinThread(&thread_);
  running_ = false;
  freed_.destroy();
  filled_.destroy();
}

void DecodedRing::setSeams(void (*seam)(void* argument), void* argument) {
  seam_ = seam;
  seamArgument_ = argument;
}

void DecodedRing::runProducer(void* argument) {
  DecodedRing* ring = static_cast<DecodedRing*>(argument);
  ring->body_(ring->argument_);
  // Release: a producer that returned without an end (asked to stop, or
  // a fault of its own) leaves the main thread nothing to wait for.
  ring->returned_.store(true, std::memory_order_release);
  ring->filled_.notify();
}

void DecodedRing::publish() {
  ++made_;
  // Release: the block's bytes and events before the main thread counts it.
  published_.store(made_, std::memory_order_release);
  filled_.notify();
}

bool DecodedRing::takeFreeBlock() {
  // Acquire: a block counted in `released_` is no longer read.
  awaitEvent(&freed_, 0, [this] {
    return made_ - released_.load(std::memory_order_acquire) < kDecodedBlocks || stopAsked();
  });
  if (stopAsked()) return false;
  current_ = &blocks_[made_ % kDecodedBlocks];
  current_->size = 0;
  current_->eventCount = 0;
  return true;
}

bool DecodedRing::chunkFull() {
  current_->size += kBlockSize;
  if (current_->size == kDecodedBlockSize) {
    publish();
    return takeFreeBlock();
  }
  return !stopAsked();
}

void DecodedRing::event(RingItemKind kind, uint32_t value) {
  VORN_CHECK(current_->eventCount < DecodedBlock::kMostEvents);
  if (current_->eventCount == DecodedBlock::kMostEvents) return;  // cannot happen: see kMostEvents
  current_->events[current_->eventCount++] = DecodedBlock::Event{current_->size, kind, value};
}

void DecodedRing::read(uint32_t bytes) {
  uint32_t count = current_->eventCount;
  DecodedBlock::Event* last = count > 0 ? &current_->events[count - 1] : nullptr;
  if (last && last->kind == RingItemKind::kRead && last->at == current_->size) {
    last->value += bytes;
    return;
  }
  event(RingItemKind::kRead, bytes);
}

void DecodedRing::end(uint32_t lastBytes, uint32_t value) {
  current_->size += lastBytes;
  event(RingItemKind::kEnd, value);
  publish();
}

void DecodedRing::releaseTaken() {
  holding_ = false;
  ++taken_;
  // Release: every read of the block comes before the producer reuses it.
  released_.store(taken_, std::memory_order_release);
  freed_.notify();
}

RingItem DecodedRing::next() {
  for (;;) {
    if (ended_) return RingItem{RingItemKind::kEnd, 0, nullptr, 0};
    if (!holding_) {
      // Acquire: a counted block comes with its bytes and events.
      awaitEvent(&filled_, 0, [this] {
        return published_.load(std::memory_order_acquire) != taken_ ||
               returned_.load(std::memory_order_acquire);
      });
      if (published_.load(std::memory_order_acquire) == taken_) {
        ended_ = true;
        continue;
      }
      holding_ = true;
      position_ = 0;
      nextEvent_ = 0;
    }
    const DecodedBlock& block = blocks_[taken_ % kDecodedBlocks];
    if (nextEvent_ < block.eventCount && block.events[nextEvent_].at == position_) {
      const DecodedBlock::Event& e = block.events[nextEvent_++];
      if (e.kind == RingItemKind::kEnd) ended_ = true;
      return RingItem{e.kind, e.value, nullptr, 0};
    }
    if (position_ < block.size) {
      uint32_t limit = nextEvent_ < block.eventCount ? block.events[nextEvent_].at : block.size;
      uint32_t n = kBlockSize - position_ % kBlockSize;
      if (n > limit - position_) n = limit - position_;
      RingItem item{RingItemKind::kBytes, 0, block.bytes + position_, n};
      position_ += n;
      return item;
    }
    releaseTaken();
  }
}

}  // namespace vorn
