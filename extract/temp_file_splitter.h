// Cuts the payload of a data section into its file streams and keeps each
// stream's data: in the stream pool (its memory, then its scratch file)
// when it fits its share, otherwise in a temporary file of its own in the
// base (temp.%08X, claimed exclusively; extract/temp_files.h).
//
// What callers may rely on:
//  - Set up with `setUp` after `initCoroutine`; input through window slot
//    0, no output. The stage finishes once its input has ended.
//  - A stream starts only where at least one byte follows the previous
//    stream's terminator. Every stream gets its own ledger entry, numbered
//    in archive order, also one whose data could not be kept (it is then
//    decoded to nowhere), so the k-th stream keeps pairing with the k-th
//    file record.
//  - Set up with `sizes` (listing an archive), it keeps nothing and only
//    records each stream's size there; the ledger is not used.
//  - The ledger learns where each stream's data is and whether it was cut
//    (no terminator before the input ended, or a failed write) or lost (no
//    file could be created); every such case is reported.
#ifndef VORN_EXTRACT_TEMP_FILE_SPLITTER_H
#define VORN_EXTRACT_TEMP_FILE_SPLITTER_H

#include <cstdint>

#include "coro/coroutine.h"
#include "coro/window_ops.h"
#include "extract/stream_ledger.h"
#include "extract/stream_pool.h"
#include "extract/stream_sizes.h"
#include "extract/temp_files.h"
#include "extract/temp_name.h"
#include "format/archive_format.h"
#include "format/terminator.h"
#include "platform/files.h"

namespace vorn {

struct TempFileSplitter : Coroutine {
  uint32_t baseLength;
  char nameBuffer[kPathBufferSize];  // the base, then "/" and a temporary name
  TerminatorDecoder<kFilePattern> fileDecoder;
  uint8_t decoderOutput[kBlockSize];
  StreamLedger* ledger;
  StreamPool* pool;
  TempFiles* temps;
  StreamSizes* sizes;  // listing only
  bool outOfMemory;    // the ledger could take no more streams

  // The stream being split.
  StreamEntry* entry;
  uint32_t stream;
  bool inPool;
  bool inSpill;
  uint8_t* poolStart;   // where its bytes begin in the pool's memory
  uint64_t spillStart;  // where they begin in the scratch file
  FileHandle file;      // its temporary file, or kNoFile
  bool fileAwaited;     // it goes to a file of its own, made with its first byte
  uint64_t counted;     // its bytes, when only counting
  bool endedInStream;   // the input ended before the stream's terminator

  // `base` must be shorter than kPathBufferSize - 1 - kTempNameLength.
  void setUp(const char* base, StreamLedger* streamLedger, StreamPool* streamPool,
             TempFiles* tempFiles, StreamSizes* streamSizes = nullptr);
  void run();

 private:
  void splitStream();
  void countStream();
  void giveOutput();
  void moveToFile();
  void moveToSpill();
  bool copyFromSpill();
  void accountStaged();
  void writeDecoded();
  void finishStream();
  const char* tempPath(uint32_t number);
  const char* nameBufferBase();
};

}  // namespace vorn

#endif
