// Decompresses the one zstd frame of a 'Z' data section.
//
// What callers may rely on:
//  - The owner creates `dstream` (ZSTD_createDStream + ZSTD_initDStream)
//    before the first resume and frees it afterwards; a null `dstream` is
//    reported and the whole input is skipped.
//  - The decompressor is never offered more than its previous call asked
//    for, so it never reads past the end of the frame.
//  - Damaged data (an error from the decompressor, bytes after the end of
//    the frame, or input that ends before the frame does) is reported once;
//    the stage yields kZstdError on a decompressor error, then takes and
//    drops the rest of its input, so the decoder in front of it still runs
//    to the end of the data section. `damaged` tells afterwards.
//  - The stage finishes only when its input has ended.
#ifndef VORN_EXTRACT_ZSTD_DECODE_STAGE_H
#define VORN_EXTRACT_ZSTD_DECODE_STAGE_H

#include <zstd.h>

#include <cstdint>

#include "coro/coroutine.h"

namespace vorn {

struct ZstdDecodeStage : Coroutine {
  ZSTD_DStream* dstream;
  bool damaged;
  ZSTD_inBuffer source;
  ZSTD_outBuffer target;

  void run();

 private:
  void decompressRun(uint32_t* want);
};

}  // namespace vorn

#endif
