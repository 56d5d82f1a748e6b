#include "compare/stream_digests.h"

#include <cstdlib>
#include <cstring>

namespace vorn {

StreamDigests::~StreamDigests() {
  std::free(digests_);
}

void StreamDigests::setUp(StreamSizes* sizes, Reporter* reporter) {
  sizes_ = sizes;
  reporter_ = reporter;
  sizes_->reset(reporter);
  count_ = 0;
  outOfMemory_ = false;
}

bool StreamDigests::digestOf(uint32_t stream, uint8_t digest[kDigestSize]) const {
  if (stream >= count_) return false;
  std::memcpy(digest, digests_ + static_cast<size_t>(stream) * kDigestSize, kDigestSize);
  return true;
}

void StreamDigests::begin() {
  sizes_->begin();
  sha_.reset();
}

// The bytes go where the sizes would drop them; they are digested there.
SinkSpace StreamDigests::space() {
  space_ = sizes_->space();
  filled_ = 0;
  return space_;
}

void StreamDigests::append(uint32_t count) {
  sha_.update(space_.bytes + filled_, count);
  filled_ += count;
  sizes_->append(count);
}

void StreamDigests::end() {
  sizes_->end();
  if (outOfMemory_) return;
  if (count_ == capacity_) {
    size_t capacity = capacity_ ? capacity_ * 2 : 1024;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(digests_, capacity * kDigestSize));
    if (!grown) {
      outOfMemory_ = true;
      reporter_->loss(
          "out of memory for the digests of the data streams; stream %u and later "
          "are not compared",
          static_cast<unsigned>(count_));
      return;
    }
    digests_ = grown;
    capacity_ = capacity;
  }
  sha_.finish(digests_ + count_ * kDigestSize);
  ++count_;
}

}  // namespace vorn
