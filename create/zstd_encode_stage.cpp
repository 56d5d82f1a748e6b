#include "create/zstd_encode_stage.h"

#include <zstd.h>

#include "coro/window_ops.h"

namespace vorn {

namespace {

// Input bytes per compression job. Jobs are the library's unit of work for
// its workers; a fixed size keeps the frame independent of their number.
// JOB_SIZE_RATIONALE
constexpr int kJobSize = 1 << 20;

bool setParameter(ZstdEncodeStage* stage, ZSTD_cParameter parameter, int value) {
  size_t result = ZSTD_CCtx_setParameter(stage->cstream, parameter, value);
  if (!ZSTD_isError(result)) return true;
  stage->failure = ZSTD_getErrorName(result);
  return false;
}

// The level's own table values with the window set to `windowLog` and the
// chain and hash exponents lowered to it, set explicitly so that nothing is
// left to the library's adjustment by source size.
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

bool startCompression(ZstdEncodeStage* stage, int32_t level, int32_t windowLog, int32_t workers) {
  stage->failure = nullptr;
  stage->cstream = ZSTD_createCCtx();
  if (!stage->cstream) {
    stage->failure = "no compression context could be created";
    return false;
  }
  // No worker at all would compress on this thread in a single job, which
  // gives other bytes than any number of workers.
  if (workers < 1) workers = 1;
  // Frames carry no content size and no checksum; without the size flag an
  // empty input (whose size the library then knows) gets no size either.
  return setParameter(stage, ZSTD_c_compressionLevel, level) &&
         (windowLog == -1 || setWindow(stage, level, windowLog)) &&
         setParameter(stage, ZSTD_c_contentSizeFlag, 0) &&
         setParameter(stage, ZSTD_c_checksumFlag, 0) &&
         setParameter(stage, ZSTD_c_nbWorkers, workers) &&
         setParameter(stage, ZSTD_c_jobSize, kJobSize);
}

void finishCompression(ZstdEncodeStage* stage) {
  ZSTD_freeCCtx(stage->cstream);
  stage->cstream = nullptr;
}

void ZstdEncodeStage::fail(size_t result) {
  failure = ZSTD_getErrorName(result);
  yield(this, kZstdError);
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
