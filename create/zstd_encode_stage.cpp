#include "create/zstd_encode_stage.h"

#include <zstd.h>

#include "coro/window_ops.h"

namespace vorn {

namespace {

// Input bytes per compression job. Jobs are the library's unit of work for
// its workers; a fixed size keeps the frame independent of their number.
// The library raises it to the overlap each job reloads from the one before
// (with the 8 MiB window: 1 MiB at level 3, 8 MiB at 19), so 512 KiB and
// 1 MiB make the same frames at level 3. Measured at level 3 with 4 workers
// on a copy of /usr/include and on 50,000 small files, against
// tar | zstd -3 -T1: 1 MiB takes 0.40 and 0.69 of its time, 2 MiB 0.42 and
// 0.76, 4 MiB 0.39 and 0.80, 8 MiB 0.52 and 0.87, with peaks of 16, 24, 40
// and 72 MiB resident; the archives differ by less than 0.5% and are all
// smaller than the .tar.zst. 1 MiB: the least memory at the same speed, and
// the most jobs for the workers to share on small trees.
constexpr int kJobSize = 1 << 20;

// Levels up to this take every worker asked for: a worker holds a few MiB
// there (3 MiB at level 3, 13 MiB at level 9 with the 8 MiB window).
constexpr int32_t kLevelWithoutBound = 9;

size_t jobBytes(const ZSTD_compressionParameters& p) {
  unsigned shift = p.strategy <= ZSTD_lazy      ? 3
                   : p.strategy <= ZSTD_btlazy2 ? 2
                   : p.strategy <= ZSTD_btultra ? 1
                                                : 0;
  size_t overlap = size_t{1} << (p.windowLog - shift);
  return overlap > static_cast<size_t>(kJobSize) ? overlap : static_cast<size_t>(kJobSize);
}

bool setParameter(ZstdEncodeStage* stage, ZSTD_cParameter parameter, int value) {
  size_t result = ZSTD_CCtx_setParameter(stage->cstream, parameter, value);
  if (!ZSTD_isError(result)) return true;
  stage->failure = ZSTD_getErrorName(result);
  return false;
}

// The window set to `windowLog`, and the level's own chain and hash
// exponents (its table row for an unknown source size) lowered to it where
// they are larger; the level sets the rest.
bool setWindow(ZstdEncodeStage* stage, int32_t level, int32_t windowLog) {
  ZSTD_compressionParameters own = ZSTD_getCParams(level, 0, 0);
  unsigned exponent = static_cast<unsigned>(windowLog);
  unsigned chainLog = own.chainLog > exponent ? exponent : own.chainLog;
  unsigned hashLog = own.hashLog > exponent ? exponent : own.hashLog;
  return setParameter(stage, ZSTD_c_windowLog, windowLog) &&
         setParameter(stage, ZSTD_c_chainLog, static_cast<int>(chainLog)) &&
         setParameter(stage, ZSTD_c_hashLog, static_cast<int>(hashLog));
}

// One library call into all the room of the output window, after waiting
// for room; the call's result.
size_t compressStep(ZstdEncodeStage* stage, ZSTD_inBuffer* block, ZSTD_EndDirective mode) {
  BufferWindow* out = &stage->output();
  if (out->exhausted()) yield(stage, out->id);
  ZSTD_outBuffer room = {out->cur, static_cast<size_t>(out->end - out->cur), 0};
  size_t result = ZSTD_compressStream2(stage->cstream, &room, block, mode);
  out->cur += room.pos;
  return result;
}

}  // namespace

// A worker's share is the library's estimate of its context (the match
// tables: 49 MiB at level 19 with the 8 MiB window, 1.2 MiB at level 3)
// and its job's input and output, each the larger of kJobSize and the
// overlap the library gives the level's strategy (an eighth of the window
// for the fast ones up to the whole window for the strongest). Measured:
// docs/performance.md. The count changes no byte of the frame.
uint64_t workerMemory(int32_t level, int32_t windowLog) {
  ZSTD_compressionParameters own = ZSTD_getCParams(level, 0, 0);
  if (windowLog != -1) {
    unsigned exponent = static_cast<unsigned>(windowLog);
    own.windowLog = exponent;
    if (own.chainLog > exponent) own.chainLog = exponent;
    if (own.hashLog > exponent) own.hashLog = exponent;
  }
  return ZSTD_estimateCCtxSize_usingCParams(own) + 2 * jobBytes(own);
}

int32_t workersForLevel(int32_t level, int32_t windowLog, int32_t workers, uint64_t workersMemory) {
  if (workers < 1) return 1;
  if (level <= kLevelWithoutBound) return workers;
  uint64_t most = workersMemory / workerMemory(level, windowLog);
  if (most < 1) most = 1;
  return static_cast<uint64_t>(workers) < most ? workers : static_cast<int32_t>(most);
}

bool startCompression(ZstdEncodeStage* stage, int32_t level, int32_t windowLog, int32_t workers,
                      uint64_t workersMemory) {
  stage->failure = nullptr;
  stage->cstream = ZSTD_createCCtx();
  if (!stage->cstream) {
    stage->failure = "no compression context could be created";
    return false;
  }
  // With no worker the library would compress on this thread in one piece,
  // which gives other bytes than any number of workers.
  workers = workersForLevel(level, windowLog, workers, workersMemory);
  // Frames carry no content size; without the size flag an empty input
  // (whose size the library then knows) gets no size either. They carry
  // the content checksum, which every decoder verifies: nothing else in
  // the format notices changed data that still decodes.
  return setParameter(stage, ZSTD_c_compressionLevel, level) &&
         (windowLog == -1 || setWindow(stage, level, windowLog)) &&
         setParameter(stage, ZSTD_c_contentSizeFlag, 0) &&
         setParameter(stage, ZSTD_c_checksumFlag, 1) &&
         setParameter(stage, ZSTD_c_nbWorkers, workers) &&
         setParameter(stage, ZSTD_c_jobSize, kJobSize);
}

void finishCompression(ZstdEncodeStage* stage) {
  ZSTD_freeCCtx(stage->cstream);
  stage->cstream = nullptr;
}

void ZstdEncodeStage::fail(size_t result) {
  failure = ZSTD_getErrorName(result);
  yield(this, kCompressionFailed);
  dropInput();
}

void ZstdEncodeStage::dropInput() {
  BufferWindow* in = &input();
  for (;;) {
    in->cur = in->end;
    if (inputHasEnded(in)) return;
    yield(this, in->id);
  }
}

void ZstdEncodeStage::run() {
  BufferWindow* in = &input();
  for (;;) {
    if (in->exhausted()) {
      yield(this, in->id);
      if (in->exhausted()) break;
    }
    // The library copies the block into its job buffers, so the window is
    // free again once the calls have taken all of it.
    ZSTD_inBuffer block = {in->cur, static_cast<size_t>(in->end - in->cur), 0};
    in->cur = in->end;
    while (block.pos < block.size) {
      size_t result = compressStep(this, &block, ZSTD_e_continue);
      if (ZSTD_isError(result)) return fail(result);
    }
  }
  ZSTD_inBuffer none = {nullptr, 0, 0};
  for (;;) {
    size_t left = compressStep(this, &none, ZSTD_e_end);
    if (ZSTD_isError(left)) return fail(left);
    if (left == 0) return;
  }
}

}  // namespace vorn
