/*
 * Queues entries in a fixed array indexed by running counters, with their texts in a byte ring
 * beside it. `addText` gets an offset from `placeText`, copies the text there and records the
 * offset; `pop` gives the bytes back in the same order. Texts passed to `spill` go on a linked
 * list that `front` reads only once the array is drained, so adding to the array is refused while
 * the list holds anything: a newer entry would overtake it.
 */
#include "extract/placing/ordered_output.h"

#include <cstring>
#include <new>

namespace vorn {

void OrderedOutput::reset() {
  head_ = tail_ = 0;
  textHead_ = textTail_ = textUsed_ = 0;
  while (spill_) {
    Spilled* next = spill_->next;
    delete[] spill_->text;
    delete spill_;
    spill_ = next;
  }
  spillTail_ = nullptr;
}

bool OrderedOutput::placeText(uint32_t bytes, uint32_t* at) const {
  if (bytes > kOutputTextBytes) return false;
  if (textUsed_ == 0) {
    *at = 0;
    return true;
  }
  // Equal positions with bytes in use mean a full ring: that falls through to the wrapped case,
  // where the gap is 0 and no text fits.
  if (textTail_ > textHead_ || (textTail_ == textHead_ && textUsed_ == 0)) {
    // In use: [head, tail). Free: [tail, end) and [0, head).
    if (kOutputTextBytes - textTail_ >= bytes) {
      *at = textTail_;
      return true;
    }
    if (textHead_ >= bytes) {
      *at = 0;
      return true;
    }
    return false;
  }
  // Wrapped: in use [head, end) and [0, tail); free [tail, head).
  if (textHead_ - textTail_ >= bytes) {
    *at = textTail_;
    return true;
  }
  return false;
}

bool OrderedOutput::hasRoom(uint32_t entries, size_t textBytes) const {
  if (spill_ || kOutputEntries - size() < entries) return false;
  if (textBytes == 0) return true;
  uint32_t at;
  return textBytes <= kOutputTextBytes && placeText(static_cast<uint32_t>(textBytes), &at);
}

bool OrderedOutput::addText(Kind kind, const char* text, size_t length) {
  if (spill_ || size() == kOutputEntries || length >= kOutputTextBytes) return false;
  uint32_t bytes = static_cast<uint32_t>(length) + 1;
  uint32_t at;
  if (!placeText(bytes, &at)) return false;
  std::memcpy(text_ + at, text, length);
  text_[at + length] = '\0';
  // What a wrap skips at the end counts as used until the head passes it.
  if (at == 0 && textUsed_ > 0) textUsed_ += kOutputTextBytes - textTail_;
  if (textUsed_ == 0) textHead_ = at;
  textTail_ = at + bytes;
  textUsed_ += bytes;
  entries_[tail_ % kOutputEntries] = Entry{kind, 0, at, static_cast<uint32_t>(length)};
  ++tail_;
  return true;
}

bool OrderedOutput::addPlacing(uint32_t placing) {
  if (spill_ || size() == kOutputEntries) return false;
  entries_[tail_ % kOutputEntries] = Entry{kPlacing, placing, 0, 0};
  ++tail_;
  return true;
}

bool OrderedOutput::spill(Kind kind, const char* text, size_t length) {
  Spilled* node = new (std::nothrow) Spilled;
  char* copy = node ? new (std::nothrow) char[length + 1] : nullptr;
  if (!copy) {
    delete node;
    return false;
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  *node = Spilled{Entry{kind, 0, 0, static_cast<uint32_t>(length)}, nullptr, copy};
  if (spillTail_)
    spillTail_->next = node;
  else
    spill_ = node;
  spillTail_ = node;
  return true;
}

const OrderedOutput::Entry& OrderedOutput::front() const {
  return head_ != tail_ ? entries_[head_ % kOutputEntries] : spill_->entry;
}

// A spilled entry is known by its address, so pass the reference `front` returned, not a copy.
const char* OrderedOutput::textOf(const Entry& entry) const {
  return spill_ && &entry == &spill_->entry ? spill_->text : text_ + entry.textAt;
}

// Needs a non-empty queue, as `front` does: `spill_` is read without a null check.
void OrderedOutput::pop() {
  if (head_ == tail_) {
    Spilled* next = spill_->next;
    delete[] spill_->text;
    delete spill_;
    spill_ = next;
    if (!spill_) spillTail_ = nullptr;
    return;
  }
  const Entry& entry = front();
  if (entry.kind != kPlacing) {
    // Texts leave the ring in the order they came: this one starts at the
    // head, or at 0 after a skipped end.
    uint32_t bytes = entry.textLength + 1;
    // An offset other than the head means this text was placed after a wrap, so the skipped end is
    // released with it.
    if (entry.textAt != textHead_) textUsed_ -= kOutputTextBytes - textHead_;
    textUsed_ -= bytes;
    textHead_ = entry.textAt + bytes;
    if (textUsed_ == 0) textHead_ = textTail_ = 0;
  }
  ++head_;
}

}  // namespace vorn
