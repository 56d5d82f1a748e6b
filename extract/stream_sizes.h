// The sizes of the data streams, in order, for listing an archive: all a
// listing needs of each stream, kept in a byte or two (a crafted archive
// can hold millions of streams in a few bytes).
#ifndef VORN_EXTRACT_STREAM_SIZES_H
#define VORN_EXTRACT_STREAM_SIZES_H

#include <cstdint>

namespace vorn {

class StreamSizes {
 public:
  StreamSizes() = default;
  StreamSizes(const StreamSizes&) = delete;
  StreamSizes& operator=(const StreamSizes&) = delete;
  ~StreamSizes();

  void reset();
  // False when memory has run out (nothing is added).
  bool add(uint64_t size, bool cut);
  uint32_t count() const { return count_; }
  // The next stream's size and cut mark, from the first on; false past the last.
  bool next(uint64_t* size, bool* cut);

 private:
  static constexpr uint32_t kChunkSize = 1u << 16;
  struct Chunk {
    Chunk* next;
    uint32_t used;
    uint8_t bytes[kChunkSize];
  };
  Chunk* first_ = nullptr;
  Chunk* last_ = nullptr;
  Chunk* reading_ = nullptr;
  uint32_t readAt_ = 0;
  uint32_t count_ = 0;
  uint32_t read_ = 0;
};

}  // namespace vorn

#endif
