#include "extract/staging/stream_ledger.h"

#include <cerrno>
#include <new>

namespace vorn {

// The page sizes below are reckoned with entries of this size.
static_assert(sizeof(StreamEntry) == 24, "a ledger entry grew");

StreamLedger::~StreamLedger() {
  for (uint32_t i = 0; i < framesMade_; ++i) delete[] frames_[i].entries;
  delete[] frames_;
  delete[] frameOfPage_;
  if (scratch_ != kNoFile) closeFileHandle(scratch_);
}

void StreamLedger::reset(ScratchMaker makeScratch, void* context) {
  count_ = 0;
  clock_ = 0;
  for (uint32_t i = 0; i < framesMade_; ++i) {
    frames_[i].page = kNoPage;
    frames_[i].used = 0;  // the first to be taken again
    frames_[i].dirty = false;
  }
  for (uint32_t i = 0; i < pageSlots_; ++i) frameOfPage_[i] = kNoFrame;
  if (scratch_ != kNoFile) closeFileHandle(scratch_);
  scratch_ = kNoFile;
  makeScratch_ = makeScratch;
  scratchContext_ = context;
}

bool StreamLedger::writeBack(Frame* frame) {
  if (!frame->dirty) return true;
  if (scratch_ == kNoFile) {
    if (!makeScratch_) {
      errno = ENOMEM;
      return false;
    }
    scratch_ = makeScratch_(scratchContext_);
    if (scratch_ == kNoFile) return false;
  }
  // Each page has its place by its number; a page is read back only after
  // it was written there.
  uint64_t offset = uint64_t{frame->page} * kPageSize * sizeof(StreamEntry);
  if (writeFileAt(scratch_, frame->entries, kPageSize * sizeof(StreamEntry), offset) !=
      Outcome::kDone)
    return false;
  frame->dirty = false;
  return true;
}

// The frame that holds `page`, reading it back or (`fresh`) starting it
// empty; null when no frame can be made or emptied.
StreamLedger::Frame* StreamLedger::frameFor(uint32_t page, bool fresh) {
  if (page < pageSlots_ && frameOfPage_[page] != kNoFrame) {
    Frame* held = &frames_[frameOfPage_[page]];
    held->used = ++clock_;
    return held;
  }
  if (!notePage(page)) return nullptr;
  // Without a scratch file every page stays in memory.
  Frame* frame = framesMade_ < kResidentPages || !makeScratch_ ? newFrame() : nullptr;
  if (!frame) {
    if (framesMade_ == 0) return nullptr;  // not even one frame could be made
    Frame* oldest = &frames_[0];
    for (uint32_t i = 1; i < framesMade_; ++i)
      if (frames_[i].used < oldest->used) oldest = &frames_[i];
    if (writeBack(oldest)) {
      if (oldest->page != kNoPage) frameOfPage_[oldest->page] = kNoFrame;
      frame = oldest;
    } else {
      // No scratch file to be had (a full disk, say): memory it is, rather
      // than losing track of streams.
      frame = newFrame();
      if (!frame) return nullptr;
    }
  }
  frame->page = page;
  frame->used = ++clock_;
  frame->dirty = fresh;
  frameOfPage_[page] = static_cast<uint32_t>(frame - frames_);
  if (!fresh) {
    uint64_t offset = uint64_t{page} * kPageSize * sizeof(StreamEntry);
    size_t want = kPageSize * sizeof(StreamEntry);
    size_t got =
        scratch_ == kNoFile ? kReadFailed : readFileAt(scratch_, frame->entries, want, offset);
    if (got != want) {
      frameOfPage_[page] = kNoFrame;
      frame->page = kNoPage;
      return nullptr;
    }
  }
  return frame;
}

// Room in the page-to-frame index for `page`.
bool StreamLedger::notePage(uint32_t page) {
  if (page < pageSlots_) return true;
  uint32_t slots = pageSlots_ ? pageSlots_ : kResidentPages;
  while (slots <= page) slots *= 2;
  uint32_t* grown = new (std::nothrow) uint32_t[slots];
  if (!grown) return false;
  for (uint32_t i = 0; i < slots; ++i) grown[i] = i < pageSlots_ ? frameOfPage_[i] : kNoFrame;
  delete[] frameOfPage_;
  frameOfPage_ = grown;
  pageSlots_ = slots;
  return true;
}

StreamLedger::Frame* StreamLedger::newFrame() {
  if (framesMade_ == frameSlots_) {
    uint32_t slots = frameSlots_ ? frameSlots_ * 2 : kResidentPages;
    Frame* grown = new (std::nothrow) Frame[slots];
    if (!grown) return nullptr;
    for (uint32_t i = 0; i < framesMade_; ++i) grown[i] = frames_[i];
    delete[] frames_;
    frames_ = grown;
    frameSlots_ = slots;
  }
  StreamEntry* entries = new (std::nothrow) StreamEntry[kPageSize];
  if (!entries) return nullptr;
  Frame* frame = &frames_[framesMade_++];
  frame->entries = entries;
  frame->dirty = false;
  return frame;
}

StreamEntry* StreamLedger::add() {
  if (count_ == 0xFFFFFFFFu) return nullptr;
  uint32_t page = count_ >> kPageBits;
  bool fresh = (count_ & (kPageSize - 1)) == 0;
  Frame* frame = frameFor(page, fresh);
  if (!frame) return nullptr;
  frame->dirty = true;
  StreamEntry* entry = &frame->entries[count_ & (kPageSize - 1)];
  *entry = StreamEntry{};
  entry->place = StreamPlace::kLost;
  ++count_;
  return entry;
}

StreamEntry* StreamLedger::at(uint32_t stream) {
  if (stream >= count_) return nullptr;
  Frame* frame = frameFor(stream >> kPageBits, false);
  if (!frame) return nullptr;
  frame->dirty = true;  // callers may change the entry
  return &frame->entries[stream & (kPageSize - 1)];
}

}  // namespace vorn
