// The data phase of a stored archive in one pass: the data section decoded
// and cut into its file streams at once, each stream's bytes copied from
// the archive's block straight into the space its sink gives (stream_sink.h).
//
// It hands the sink exactly what the data-section decoder, a copy and the
// stream splitter in a row (TerminatorDecoder<9A>, CopyStage,
// StreamSplitter) would: the same calls in the same order with the same
// counts, whatever the bytes and however the input is cut. That holds
// because every decision of either decoder rests on four consecutive bytes
// of the data section itself: an FE after 99 19 D3 or 9A 19 D3 is dropped,
// 99 19 D3 FF ends a stream and the first 9A 19 D3 FF ends the section (no
// escape the data-section decoder drops can make or break a file pattern,
// since both prefixes end in 19 D3). Bytes the data-section decoder would
// still hold back (a 9A 19 D3 that may end the section) are not yet the
// payload's, so a stream begins only once a payload byte has come, as the
// splitter's does.
//
// What callers may rely on:
//  - Set up with `setUp` after `initCoroutine`; input through window slot
//    0, no output. Yields kNeedInput while its input is empty; finishes
//    right after the data section's terminator, leaving every later byte
//    in its input window, or at the end of input (the data section cut:
//    the stream then open is marked cut).
//  - Every stream goes to the sink in archive order, as stream_splitter.h
//    says.
#ifndef VORN_EXTRACT_STAGING_STORED_SPLITTER_H
#define VORN_EXTRACT_STAGING_STORED_SPLITTER_H

#include <cstddef>
#include <cstdint>

#include "coro/coroutine.h"
#include "extract/staging/stream_sink.h"

namespace vorn {

struct StoredSplitter : Coroutine {
  StreamSink* sink;

  void setUp(StreamSink* streamSink) { sink = streamSink; }
  void run();

 private:
  // Bytes taken that may begin a pattern and are not passed on yet: the
  // first `sectionHeld` of 9A 19 D3 (the data-section decoder's, not yet
  // payload) and the first `fileHeld` of 99 19 D3 (payload the file
  // decoder holds back).
  uint32_t sectionHeld;
  uint32_t fileHeld;
  bool inStream;  // the sink has a stream begun
  SinkSpace space;
  uint32_t filled;  // bytes of `space` written

  bool takeSectionByte(uint8_t b);
  void takePayloadByte(uint8_t b);
  void passSectionHeld();
  void writeFileHeld();
  void write(const uint8_t* bytes, size_t count);
  void ensureStream();
  void endStream(bool cut);
  void endPayload();
};

}  // namespace vorn

#endif
