// Cuts the payload of a data section into its file streams at their
// terminators and hands each stream's bytes to a sink as the file decoder
// produces them: the stream store when extracting, the stream sizes when
// listing (stream_sink.h says what a sink sees).
//
// What callers may rely on:
//  - Set up with `setUp` after `initCoroutine`; input through window slot
//    0, no output. The stage finishes once its input has ended.
//  - A stream starts only where at least one byte follows the previous
//    stream's terminator, and every stream is handed to the sink, in
//    archive order, so that the k-th stream keeps pairing with the k-th
//    file record. A stream whose terminator never came (the input ended
//    first) is marked cut.
//  - The decoder writes straight into the space the sink gives; the
//    splitter keeps no data of its own.
#ifndef VORN_EXTRACT_STAGING_STREAM_SPLITTER_H
#define VORN_EXTRACT_STAGING_STREAM_SPLITTER_H

#include "coro/coroutine.h"
#include "extract/staging/stream_sink.h"
#include "format/archive_format.h"
#include "format/terminator.h"

namespace vorn {

struct StreamSplitter : Coroutine {
  TerminatorDecoder<kFilePattern> fileDecoder;
  StreamSink* sink;

  void setUp(StreamSink* streamSink) { sink = streamSink; }
  void run();

 private:
  void splitStream();
  void giveSpace();
};

}  // namespace vorn

#endif
