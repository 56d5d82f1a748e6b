#include "create/zstd_encode_stage.h"

// The streaming set-up with explicit parameters is marked deprecated in
// newer releases, but it is exactly the call this format is made with.
#define ZSTD_DISABLE_DEPRECATE_WARNINGS
#include <zstd.h>

#include "coro/window_ops.h"

namespace vorn {

bool startCompression(ZstdEncodeStage* stage, int32_t level, int32_t windowLog) {
  stage->failure = nullptr;
  stage->cstream = ZSTD_createCStream();
  if (!stage->cstream) {
    stage->failure = "no compression stream could be created";
    return false;
  }
  ZSTD_parameters params = ZSTD_getParams(level, 0, 0);
  if (windowLog != -1) {
    unsigned exponent = static_cast<unsigned>(windowLog);
    params.cParams.windowLog = exponent;
    if (params.cParams.chainLog > exponent) params.cParams.chainLog = exponent;
    if (params.cParams.hashLog > exponent) params.cParams.hashLog = exponent;
  }
  // Frames carry no content size and no checksum. The size flag must be off
  // for the pledged size 0 to mean "unknown" rather than "empty".
  params.fParams.contentSizeFlag = 0;
  params.fParams.checksumFlag = 0;
  size_t result = ZSTD_initCStream_advanced(stage->cstream, nullptr, 0, params, 0);
  if (ZSTD_isError(result)) {
    stage->failure = ZSTD_getErrorName(result);
    return false;
  }
  return true;
}

void finishCompression(ZstdEncodeStage* stage) {
  ZSTD_freeCStream(stage->cstream);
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
  BufferWindow* out = &output();
  for (;;) {
    if (in->exhausted()) {
      yield(this, in->id);
      if (in->exhausted()) break;
    }
    ZSTD_inBuffer block = {in->cur, static_cast<size_t>(in->end - in->cur), 0};
    in->cur = in->end;
    while (block.pos < block.size) {
      if (out->exhausted()) yield(this, out->id);
      ZSTD_outBuffer room = {out->cur, static_cast<size_t>(out->end - out->cur), 0};
      size_t result = ZSTD_compressStream(cstream, &room, &block);
      out->cur += room.pos;
      if (ZSTD_isError(result)) return fail(result);
    }
  }
  for (;;) {
    if (out->exhausted()) yield(this, out->id);
    ZSTD_outBuffer room = {out->cur, static_cast<size_t>(out->end - out->cur), 0};
    size_t left = ZSTD_endStream(cstream, &room);
    out->cur += room.pos;
    if (ZSTD_isError(left)) return fail(left);
    if (left == 0) return;
  }
}

}  // namespace vorn
