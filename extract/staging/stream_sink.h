// What the stream splitter hands each data stream to, as its file decoder
// produces the bytes: the stream store, which keeps them for the listing
// phase, or the stream sizes, which only measure them (listing an
// archive).
//
// What a sink may rely on, for each stream in archive order: `begin`;
// then `space` and `append` in turns, the decoder writing straight into
// the space (`append` says how many bytes of it were written, possibly
// none; the next `space` follows only once the last one was filled); then
// `markCut` when the data section ended before the stream's terminator;
// then `end`. `finish` comes once, after the last stream.
#ifndef VORN_EXTRACT_STAGING_STREAM_SINK_H
#define VORN_EXTRACT_STAGING_STREAM_SINK_H

#include <cstdint>

namespace vorn {

struct SinkSpace {
  uint8_t* bytes;
  uint32_t size;  // never 0
};

class StreamSink {
 public:
  virtual void begin() = 0;
  virtual SinkSpace space() = 0;
  virtual void append(uint32_t count) = 0;
  virtual void markCut() = 0;
  virtual void end() = 0;
  virtual void finish() = 0;

 protected:
  ~StreamSink() = default;
};

}  // namespace vorn

#endif
