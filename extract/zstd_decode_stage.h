// Decompresses the one zstd frame of a 'Z' data section.
//
// What callers may rely on:
//  - `startDecompression` creates and prepares `dstream` before the first
//    resume, and fixes the reporter that hears of damage; false, with
//    `failure` set, when the library refuses (the owner reports it). The stage then skips its whole
//    input, and counts it as damaged. `finishDecompression` frees the stream (null tolerated).
//  - The decompressor is never offered more than its previous call asked
//    for, less the 3 bytes of a block header (the first call: the shortest
//    frame header), so it never reads past the end of the frame, each call
//    decodes at most one block, and no call both decodes a block and reads
//    what follows it: damage passes on every block before it.
//  - Damaged data (an error from the decompressor, bytes after the end of
//    the frame, a skippable frame in the frame's place, or input that ends
//    before the frame does) is reported once;
//    the stage yields kDecompressionFailed on a decompressor error, then takes and
//    drops the rest of its input, so the decoder in front of it still runs
//    to the end of the data section. `damaged` tells afterwards.
//  - A frame with a content checksum is checked against it; a frame
//    without one (earlier archives) is read as it is. The check comes
//    after the last block, when all the content has been passed on: a
//    mismatch is reported as damage that may be in any file, and
//    `checksumFailed` tells it afterwards.
//  - The stage finishes only when its input has ended.
#ifndef VORN_EXTRACT_ZSTD_DECODE_STAGE_H
#define VORN_EXTRACT_ZSTD_DECODE_STAGE_H

#include <zstd.h>

#include <cstdint>

#include "coro/coroutine.h"
#include "report/reporter.h"

namespace vorn {

// Yielded when the decompressor reports an error.
constexpr int32_t kDecompressionFailed = kStageFailed;

// What the stage reports, each with its one message (sayZstdDamage).
enum class ZstdDamage : uint8_t {
  kWindowTooLarge,
  kChecksumFailed,
  kDamaged,
  kSkippableFrame,
  kDataAfterFrame,
  kEndsEarly,
};

void sayZstdDamage(Reporter* reporter, ZstdDamage damage);

// Where a stage run away from the main thread keeps its damage, to be
// said there in its place; the stage's reporter is then never called.
class ZstdDamageLog {
 public:
  virtual void keep(ZstdDamage damage) = 0;

 protected:
  ~ZstdDamageLog() = default;
};

struct ZstdDecodeStage : Coroutine {
  ZSTD_DStream* dstream;
  Reporter* reporter;
  ZstdDamageLog* log;   // null: damage said through `reporter` at once
  const char* failure;  // why the stream could not be set up, or null
  bool damaged;
  bool checksumFailed;
  ZSTD_inBuffer source;
  ZSTD_outBuffer target;
  uint32_t magic;  // the input's first four bytes, little-endian
  uint32_t magicBytes;

  void run();

 private:
  void decompressRun(uint32_t* want);
  void report(ZstdDamage damage);
};

bool startDecompression(ZstdDecodeStage* stage, Reporter* reporter);
void finishDecompression(ZstdDecodeStage* stage);

}  // namespace vorn

#endif
