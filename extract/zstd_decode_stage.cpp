#include "extract/zstd_decode_stage.h"

#include <zstd_errors.h>

#include "coro/window_ops.h"
#include "format/archive_format.h"

namespace vorn {

namespace {

// The first call is offered no more than the shortest frame header (magic
// number, descriptor, one byte), and every later one no more than the call
// before asked for, which is at most one block and the next block's header.
// So no call both decodes a block and reaches the checksum: a call that
// fails returns without saying how much it wrote, and whatever it decoded
// would be lost.
constexpr uint32_t kShortestFrameHeader = 6;

}  // namespace

bool startDecompression(ZstdDecodeStage* stage, Reporter* reporter) {
  stage->reporter = reporter;
  stage->failure = nullptr;
  stage->dstream = ZSTD_createDStream();
  if (!stage->dstream) {
    stage->failure = "no decompression stream could be created";
    return false;
  }
  size_t result = ZSTD_initDStream(stage->dstream);
  // Frames that ask for a larger window than archives have are refused
  // rather than given the memory (a crafted archive would take 2^31 bytes).
  if (!ZSTD_isError(result))
    result = ZSTD_DCtx_setParameter(stage->dstream, ZSTD_d_windowLogMax, kZstdWindowLog);
  if (ZSTD_isError(result)) {
    stage->failure = ZSTD_getErrorName(result);
    finishDecompression(stage);
    return false;
  }
  return true;
}

void finishDecompression(ZstdDecodeStage* stage) {
  ZSTD_freeDStream(stage->dstream);
  stage->dstream = nullptr;
}

// Feeds `source` to the decompressor. When a call fills the output, the
// call is repeated once there is room again, even with no input left,
// because the decompressor may still hold decoded bytes.
void ZstdDecodeStage::decompressRun(uint32_t* want) {
  BufferWindow* out = &output();
  bool outputFilled = false;
  while (source.pos < source.size || outputFilled) {
    if (out->exhausted()) yield(this, out->id);
    target.dst = out->cur;
    target.size = out->available();
    target.pos = 0;
    size_t r = ZSTD_decompressStream(dstream, &target, &source);
    out->cur += target.pos;
    if (ZSTD_isError(r)) {
      damaged = true;
      ZSTD_ErrorCode code = ZSTD_getErrorCode(r);
      checksumFailed = code == ZSTD_error_checksum_wrong;
      if (code == ZSTD_error_frameParameter_windowTooLarge)
        reporter->loss(
            "the compressed data needs a window larger than %u bytes, more than archives "
            "use; the data section is skipped",
            1u << kZstdWindowLog);
      else if (checksumFailed)
        // Checked after the last block: every byte of the content has been
        // passed on by now, and the files made from it stay where they are.
        reporter->loss(
            "the archive's compressed data fails its checksum: "
            "the files extracted from it may be damaged");
      else
        reporter->loss("compressed data is damaged; the rest of the data section is skipped");
      yield(this, kDecompressionFailed);
      return;
    }
    *want = static_cast<uint32_t>(r);
    if (r == 0) {
      // The decompressor passes over a skippable frame as if it were the
      // frame, and the real one would then be taken for data after it.
      if (magicBytes == 4 && (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START) {
        damaged = true;
        reporter->loss(
            "the compressed data starts with a skippable frame, which archives never hold; the "
            "data section is skipped");
        return;
      }
      // The frame is complete and flushed. Whatever the call was offered
      // beyond it goes back, to be judged like any later byte.
      input().cur -= source.size - source.pos;
      return;
    }
    outputFilled = target.pos == target.size;
  }
}

void ZstdDecodeStage::run() {
  BufferWindow* in = &input();
  uint32_t want = kShortestFrameHeader;
  damaged = !dstream;  // set-up failed and was reported: skip everything
  checksumFailed = false;
  magic = 0;
  magicBytes = 0;
  for (;;) {
    if (in->exhausted()) {
      yield(this, in->id);
      if (in->exhausted()) break;  // the input has ended
    }
    if (damaged) {
      in->cur = in->end;
      continue;
    }
    uint32_t n = in->available();
    if (n > want) n = want;
    if (n == 0) {
      damaged = true;
      reporter->loss("data follows the end of the compressed frame; it is skipped");
      continue;
    }
    for (uint32_t i = 0; i < n && magicBytes < 4; ++i, ++magicBytes)
      magic |= static_cast<uint32_t>(in->cur[i]) << (8 * magicBytes);
    source.src = in->cur;
    source.size = n;
    source.pos = 0;
    in->cur += n;
    decompressRun(&want);
  }
  if (!damaged && want != 0) {
    damaged = true;
    reporter->loss("compressed data ends before its frame is complete");
  }
}

}  // namespace vorn
