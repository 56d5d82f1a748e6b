// The sizes of the data streams, in order, for listing an archive: the
// sink (stream_sink.h) that measures each stream and drops its bytes, and
// keeps all a listing needs of it in a byte or two (a crafted archive can
// hold millions of streams in a few bytes).
//
// What callers may rely on:
//  - As a sink, each stream's decoded size and cut mark are recorded.
//    When memory runs out, that is reported once and the later streams
//    are not counted.
//  - `next` gives them back in order, from the first on.
#ifndef VORN_EXTRACT_STAGING_STREAM_SIZES_H
#define VORN_EXTRACT_STAGING_STREAM_SIZES_H

#include <cstdint>

#include "coro/window_ops.h"
#include "extract/staging/stream_sink.h"
#include "report/reporter.h"

namespace vorn {

class StreamSizes final : public StreamSink {
 public:
  StreamSizes() = default;
  StreamSizes(const StreamSizes&) = delete;
  StreamSizes& operator=(const StreamSizes&) = delete;
  ~StreamSizes();

  void reset(Reporter* reporter);
  // False when memory has run out (nothing is added).
  bool add(uint64_t size, bool cut);
  uint32_t count() const { return count_; }
  // The next stream's size and cut mark, from the first on; false past the last.
  bool next(uint64_t* size, bool* cut);

  void begin() override;
  SinkSpace space() override { return SinkSpace{discard_, kBlockSize}; }
  void append(uint32_t count) override { counted_ += count; }
  void markCut() override { cut_ = true; }
  void end() override;
  void finish() override {}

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

  Reporter* reporter_ = nullptr;
  bool outOfMemory_ = false;
  uint64_t counted_ = 0;  // the stream being measured
  bool cut_ = false;
  uint8_t discard_[kBlockSize];  // the decoder's output goes here
};

}  // namespace vorn

#endif
