/*
 * Keeps a bitmap of selected streams, grown as marks come, and lets a sink through by it. Marks
 * and the file count must be in before the filter's `setUp`, which already asks whether anything
 * is selected. From then on `begin` looks up the current number and `end` moves to the next.
 */
#include "extract/selection/selected_streams.h"

namespace vorn {

void SelectedStreams::reset(bool withoutEntry) {
  bits_.clear();
  files_ = 0;
  withoutEntry_ = withoutEntry;
  any_ = false;
  last_ = 0;
}

void SelectedStreams::mark(uint32_t stream) {
  size_t word = stream / 64;
  if (bits_.size() <= word) bits_.resize(word + 1, 0);
  // Stream 70 is bit 6 of word 1.
  bits_[word] |= uint64_t{1} << (stream % 64);
  if (!any_ || stream > last_) last_ = stream;
  any_ = true;
}

bool SelectedStreams::has(uint32_t stream) const {
  if (stream >= files_) return withoutEntry_;
  size_t word = stream / 64;
  // Words past the highest mark were never made; their streams are unmarked.
  return word < bits_.size() && (bits_[word] >> (stream % 64) & 1) != 0;
}

bool SelectedStreams::anyAfter(uint32_t stream) const {
  // With `withoutEntry_` set this is true for every stream, so the filter is never done.
  return withoutEntry_ || (any_ && last_ > stream);
}

void StreamFilter::setUp(StreamSink* store, const SelectedStreams* selected) {
  store_ = store;
  selected_ = selected;
  next_ = 0;
  passing_ = false;
  // Nothing selected: not even the first stream is needed.
  done_ = !selected->has(0) && !selected->anyAfter(0);
  closed_ = false;
}

void StreamFilter::close() {
  if (closed_) return;
  closed_ = true;
  store_->finish();
}

void StreamFilter::begin() {
  passing_ = selected_->has(next_);
  store_->begin();
  // The store numbers streams as they come: an unselected one is there,
  // empty.
  if (!passing_) store_->end();
}

SinkSpace StreamFilter::space() {
  return passing_ ? store_->space() : SinkSpace{discard_, kBlockSize};
}

void StreamFilter::append(uint32_t count) {
  if (passing_) store_->append(count);
}

void StreamFilter::markCut() {
  if (passing_) store_->markCut();
}

void StreamFilter::end() {
  // An unselected stream was already ended in `begin`.
  if (passing_) store_->end();
  if (!selected_->anyAfter(next_)) done_ = true;
  ++next_;
}

}  // namespace vorn
