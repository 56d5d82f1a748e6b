// Cuts the payload of a data section into its file streams and writes each
// stream's data to its own temporary file, base/temp.%08X, numbered from 0
// in archive order.
//
// What callers may rely on:
//  - Set up with `setUp` after `initCoroutine`; input through window slot
//    0, no output. The stage finishes once its input has ended.
//  - A stream starts only where at least one byte follows the previous
//    stream's terminator. Every stream uses up one number, also one whose
//    temporary file could not be created (its data is then decoded to
//    nowhere), so the k-th stream keeps pairing with the k-th file record.
//  - `ledger` learns the number of streams and which of them were cut
//    (no terminator before the input ended, or a failed write) or lost
//    (no file could be created); every such case is reported.
#ifndef VORN_EXTRACT_TEMP_FILE_SPLITTER_H
#define VORN_EXTRACT_TEMP_FILE_SPLITTER_H

#include <cstdint>
#include <cstdio>

#include "coro/coroutine.h"
#include "coro/window_ops.h"
#include "extract/stream_ledger.h"
#include "format/archive_format.h"
#include "format/terminator.h"

namespace vorn {

struct TempFileSplitter : Coroutine {
  uint32_t baseLength;
  char nameBuffer[kPathBufferSize];
  TerminatorDecoder<kFilePattern> fileDecoder;
  uint8_t decoderOutput[kBlockSize];
  StreamLedger* ledger;
  std::FILE* file;     // the open temporary file, or null while skipping
  uint32_t stream;     // number of the stream being split
  bool endedInStream;  // the input ended before the stream's terminator

  // `base` must be shorter than kPathBufferSize - 1 - kTempNameLength.
  void setUp(const char* base, StreamLedger* streamLedger);
  void run();

 private:
  void splitStream();
  void writeDecoded();
  void finishStream();
};

}  // namespace vorn

#endif
