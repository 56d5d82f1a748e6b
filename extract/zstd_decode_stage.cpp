#include "extract/zstd_decode_stage.h"

#include <zstd_errors.h>

#include "coro/window_ops.h"
#include "format/archive_format.h"

namespace vorn {

namespace {

// The decoder asks for a block together with the header of the block after
// it, and reads that header in the same call; a call that fails returns
// without saying how much it wrote, so a damaged header would take the
// block before it along. Every call is therefore offered what the call
// before asked for less the 3 bytes of a block header (when it asked for
// more): the header, and the checksum after the last block, come in calls
// that decode nothing, and a failing call loses at most its own block.
// The first call is offered the shortest frame header (magic number,
// descriptor, one byte), as if the decoder had asked for it and the first
// block's header. No call reaches past the end of the frame.
constexpr uint32_t kBlockHeaderSize = 3;
constexpr uint32_t kShortestFrameHeader = 6;

uint32_t offerFor(uint32_t want) {
  return want > kBlockHeaderSize ? want - kBlockHeaderSize : want;
}

}  // namespace

void sayZstdDamage(Reporter* reporter, ZstdDamage damage) {
  switch (damage) {
    case ZstdDamage::kWindowTooLarge:
      reporter->loss(
          "the compressed data needs a window larger than %u bytes, more than archives "
          "use; the data section is skipped",
          1u << kZstdWindowLog);
      return;
    case ZstdDamage::kChecksumFailed:
      // The files made from the content stay where they are.
      reporter->loss(
          "the archive's compressed data fails its checksum: "
          "the files extracted from it may be damaged");
      return;
    case ZstdDamage::kDamaged:
      reporter->loss("compressed data is damaged; the rest of the data section is skipped");
      return;
    case ZstdDamage::kSkippableFrame:
      reporter->loss(
          "the compressed data starts with a skippable frame, which archives never hold; the "
          "data section is skipped");
      return;
    case ZstdDamage::kDataAfterFrame:
      reporter->loss("data follows the end of the compressed frame; it is skipped");
      return;
    case ZstdDamage::kEndsEarly:
      reporter->loss("compressed data ends before its frame is complete");
      return;
  }
}

void ZstdDecodeStage::report(ZstdDamage damage) {
  if (log)
    log->keep(damage);
  else
    sayZstdDamage(reporter, damage);
}

bool startDecompression(ZstdDecodeStage* stage, Reporter* reporter) {
  stage->reporter = reporter;
  stage->log = nullptr;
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
      // A mismatch is checked after the last block: every byte of the
      // content has been passed on by now.
      if (code == ZSTD_error_frameParameter_windowTooLarge)
        report(ZstdDamage::kWindowTooLarge);
      else if (checksumFailed)
        report(ZstdDamage::kChecksumFailed);
      else
        report(ZstdDamage::kDamaged);
      yield(this, kDecompressionFailed);
      return;
    }
    *want = static_cast<uint32_t>(r);
    if (r == 0) {
      // The decompressor passes over a skippable frame as if it were the
      // frame, and the real one would then be taken for data after it.
      if (magicBytes == 4 && (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START) {
        damaged = true;
        report(ZstdDamage::kSkippableFrame);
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
  uint32_t want = kShortestFrameHeader + kBlockHeaderSize;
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
    if (n > offerFor(want)) n = offerFor(want);
    if (n == 0) {
      damaged = true;
      report(ZstdDamage::kDataAfterFrame);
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
    report(ZstdDamage::kEndsEarly);
  }
}

}  // namespace vorn
