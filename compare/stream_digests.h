// The comparison's sink for an archive that can be read only once (a
// pipe): each data stream's SHA-256, taken as its bytes pass, with its
// size and cut mark in the stream sizes as a listing keeps them.
//
// What callers may rely on:
//  - `digestOf` gives stream k's digest once the stream has ended; false
//    for a stream that had none kept (memory ran out: said once, through
//    the reporter, and the later streams keep none).
//  - Memory: 32 bytes a stream, in one block grown by doubling.
#ifndef VORN_COMPARE_STREAM_DIGESTS_H
#define VORN_COMPARE_STREAM_DIGESTS_H

#include <cstddef>
#include <cstdint>

#include "compare/sha256.h"
#include "extract/staging/stream_sink.h"
#include "extract/staging/stream_sizes.h"
#include "report/reporter.h"

namespace vorn {

class StreamDigests final : public StreamSink {
 public:
  StreamDigests() = default;
  StreamDigests(const StreamDigests&) = delete;
  StreamDigests& operator=(const StreamDigests&) = delete;
  ~StreamDigests();

  void setUp(StreamSizes* sizes, Reporter* reporter);
  bool digestOf(uint32_t stream, uint8_t digest[kDigestSize]) const;

  void begin() override;
  SinkSpace space() override;
  void append(uint32_t count) override;
  void markCut() override { sizes_->markCut(); }
  void end() override;
  void finish() override {}

 private:
  StreamSizes* sizes_ = nullptr;
  Reporter* reporter_ = nullptr;
  Sha256 sha_;
  SinkSpace space_{nullptr, 1};
  uint32_t filled_ = 0;  // of space_
  uint8_t* digests_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
  bool outOfMemory_ = false;
};

}  // namespace vorn

#endif
