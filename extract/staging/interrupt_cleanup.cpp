#include "extract/staging/interrupt_cleanup.h"

#include <cstring>
#include <new>

#include "extract/staging/temp_name.h"
#include "platform/interrupts.h"
#include "report/console.h"

namespace vorn {

// How the action may read the table that the main thread keeps changing.
// Every change (a slot written, freed, the table grown and the old one
// freed) is made inside holdInterrupts/releaseInterrupts. On POSIX the
// action runs in a signal handler on the main thread itself (threads.h:
// the writers block the signals), and a signal that comes inside a hold
// only takes note, the action running when the hold ends: so the action
// interrupts the main thread only between changes, and sees each one done
// or not begun (the hold's signal fences keep the compiler from moving
// the stores out of it). On Windows the action runs on a thread of its
// own, which waits for a hold to end, and no hold begins after: the
// sequentially consistent counter of the hold orders the table's stores
// before the action's loads. So the action walks the table without a lock,
// and no slot it reads is half written.
//
// A file is added after its exclusive create, inside the same hold, so
// the action never removes a name this run did not get; it is removed
// after it has left its name, and the identity check keeps the action
// from removing another program's file that took the name in between.
// (Only when a writer has copied a file across file systems and removed
// it, so that its number may be given to a new file, does that check rest
// on the new file getting another number, for the instant until the main
// thread hears of it.)

namespace {

InterruptCleanup* armed = nullptr;

// Digits of `value` at `out`; returns how many.
size_t putNumber(char* out, uint32_t value) {
  char digits[10];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (size_t k = 0; k < n; ++k) out[k] = digits[n - 1 - k];
  return n;
}

size_t putText(char* out, const char* text) {
  size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

}  // namespace

InterruptCleanup::~InterruptCleanup() {
  delete[] slots_;
}

void InterruptCleanup::setUp(DirectoryStream* base) {
  holdInterrupts();
  base_ = base;
  used_ = 0;
  slotOf_.clear();
  free_.clear();
  begun_.store(0);
  placed_.store(0);
  releaseInterrupts();
}

void InterruptCleanup::arm() {
  armed = this;
  catchInterrupts(&InterruptCleanup::onInterrupt);
}

void InterruptCleanup::disarm() {
  stopCatchingInterrupts();
  armed = nullptr;
}

void InterruptCleanup::onInterrupt() {
  InterruptCleanup* cleanup = armed;
  if (!cleanup) return;
  cleanup->removeFiles();
  char text[128];
  cleanup->message(text, sizeof text);
  writeMessageNow(text);
}

void InterruptCleanup::grow() {
  uint32_t capacity = capacity_ ? capacity_ * 2 : 64;
  Slot* slots = new (std::nothrow) Slot[capacity];
  if (!slots) return;
  if (used_ > 0) std::memcpy(slots, slots_, used_ * sizeof(Slot));
  Slot* old = slots_;
  slots_ = slots;
  capacity_ = capacity;
  delete[] old;
}

void InterruptCleanup::addPending(uint32_t number, uint64_t fileIndex) {
  holdInterrupts();
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    if (used_ == capacity_) grow();
    // No memory for one more: that file is not removed on an interrupt.
    slot = used_ < capacity_ ? used_++ : capacity_;
  }
  if (slot < capacity_) {
    slots_[slot].number = number;
    slots_[slot].fileIndex = fileIndex;
    slots_[slot].live = true;
    slotOf_[number] = slot;
  }
  releaseInterrupts();
}

bool InterruptCleanup::removePending(uint32_t number) {
  auto found = slotOf_.find(number);
  if (found == slotOf_.end()) return false;
  holdInterrupts();
  slots_[found->second].live = false;
  free_.push_back(found->second);
  slotOf_.erase(found);
  releaseInterrupts();
  return true;
}

void InterruptCleanup::movePending(uint32_t from, uint32_t to) {
  auto found = slotOf_.find(from);
  if (found == slotOf_.end()) return;
  holdInterrupts();
  uint32_t slot = found->second;
  slots_[slot].number = to;
  slotOf_.erase(found);
  slotOf_[to] = slot;
  releaseInterrupts();
}

uint32_t InterruptCleanup::removeFiles() {
  uint32_t removed = 0;
  if (!base_) return 0;
  char name[kTempNameLength + 1];
  for (uint32_t k = 0; k < used_; ++k) {
    const Slot& slot = slots_[k];
    if (!slot.live) continue;
    tempName(name, slot.number);
    if (removeFileIn(base_, name, slot.fileIndex) == MoveResult::kMoved) ++removed;
  }
  return removed;
}

size_t InterruptCleanup::message(char* out, size_t capacity) const {
  uint32_t begun = begun_.load(std::memory_order_relaxed);
  uint32_t placed = placed_.load(std::memory_order_relaxed);
  char text[96];
  size_t n = putText(text, "interrupted: ");
  n += putNumber(text + n, begun >= placed ? begun - placed : 0);
  n += putText(text + n, " files read from the archive were not extracted");
  if (n >= capacity) n = capacity - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

}  // namespace vorn
