// The stage that compresses its input window into its output window as one
// zstd frame (with the content checksum, without the content size), ended
// when the input ends.
//
// What callers may rely on:
//  - `startCompression` creates and sets up `cstream` for the level (passed
//    to the library unchanged), the window exponent (-1 keeps the level's
//    own parameters) and the number of the library's worker threads (below
//    1 counts as 1, and the levels above 9 take fewer, to keep within
//    `workersMemory`: `workersForLevel`);
//    false, with `failure` set, when the library refuses.
//    `finishCompression` frees the stream (null tolerated) and so stops the
//    workers.
//  - For one library version, the frame's bytes depend on the input, the
//    level and the window exponent only: every worker count gives the same
//    bytes, because the input is cut into jobs of a fixed size, and so do
//    the Linux and the Windows build.
//  - The body yields kNeedInput and kOutputFull like any stage and
//    finishes with kDone after the end of the frame. Only libzstd's workers
//    run beside the calling thread; the stage itself runs on the caller's.
//  - On a library error it sets `failure`, yields kCompressionFailed once, and from
//    then on takes and drops all input until the input ends: it never
//    loops. The owner must check `failure`.
#ifndef VORN_CREATE_ZSTD_ENCODE_STAGE_H
#define VORN_CREATE_ZSTD_ENCODE_STAGE_H

#include <cstdint>

#include "coro/coroutine.h"

struct ZSTD_CCtx_s;

namespace vorn {

// Yielded when the library reports an error.
constexpr int32_t kCompressionFailed = kStageFailed;

struct ZstdEncodeStage : Coroutine {
  ZSTD_CCtx_s* cstream;
  const char* failure;  // the library's reason for the first failure, or null

  void run();

 private:
  void fail(size_t result);
  void dropInput();
};

bool startCompression(ZstdEncodeStage* stage, int32_t level, int32_t windowLog, int32_t workers,
                      uint64_t workersMemory);
// The workers a compression at `level` runs with when `workers` are asked
// for: at least 1; up to level 9 all of them (a few MiB each); above, no
// more than keep the workers' memory together within `workersMemory`
// (at the 8 MiB window about 65 MiB a worker at level 19, 55 at level 12).
int32_t workersForLevel(int32_t level, int32_t windowLog, int32_t workers, uint64_t workersMemory);
// The memory one worker is counted for at `level` (what workersForLevel
// divides by): the library's estimate of its context and its job's input
// and output.
uint64_t workerMemory(int32_t level, int32_t windowLog);
void finishCompression(ZstdEncodeStage* stage);

}  // namespace vorn

#endif
