// The data streams a partial extraction from a file needs, as a first walk
// over the listing found them, and the sink that stands in front of the
// stream store in the data phase so that only those reach it.
//
// What callers may rely on:
//  - SelectedStreams: stream k is selected when `mark` was given k, or,
//    for a stream past the listing's last file record (one without an
//    entry), when the selection names no PATH (such data is then kept and
//    reported as a full extraction does).
//  - StreamFilter hands every selected stream to the store whole, as the
//    splitter gave it. An unselected one reaches the store as an empty
//    stream, so that the store's numbers stay the archive's; its bytes go
//    nowhere. `done` turns true once the last selected stream has ended:
//    nothing later is needed. `close` gives the store its `finish` once,
//    whether or not the splitter reached the end.
#ifndef VORN_EXTRACT_SELECTION_SELECTED_STREAMS_H
#define VORN_EXTRACT_SELECTION_SELECTED_STREAMS_H

#include <cstdint>
#include <vector>

#include "coro/window_ops.h"
#include "extract/staging/stream_sink.h"

namespace vorn {

class SelectedStreams {
 public:
  // `withoutEntry`: whether streams past the file records are selected.
  void reset(bool withoutEntry);
  void mark(uint32_t stream);
  // The number of file records the walk counted.
  void setFiles(uint32_t files) { files_ = files; }
  bool has(uint32_t stream) const;
  // Whether any stream after `stream` is selected.
  bool anyAfter(uint32_t stream) const;

 private:
  std::vector<uint64_t> bits_;
  uint32_t files_;
  bool withoutEntry_;
  bool any_;
  uint32_t last_;
};

class StreamFilter final : public StreamSink {
 public:
  void setUp(StreamSink* store, const SelectedStreams* selected);
  bool done() const { return done_; }
  void close();

  void begin() override;
  SinkSpace space() override;
  void append(uint32_t count) override;
  void markCut() override;
  void end() override;
  void finish() override { close(); }

 private:
  StreamSink* store_;
  const SelectedStreams* selected_;
  uint32_t next_;
  bool passing_;
  bool done_;
  bool closed_;
  uint8_t discard_[kBlockSize];  // an unselected stream is decoded here
};

}  // namespace vorn

#endif
