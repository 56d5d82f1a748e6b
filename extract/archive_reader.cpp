// The extract command's engine: header check, base directories, the data
// phase (data section into numbered temporary files) and the listing phase
// (temporary files to their final names).
#include <zstd.h>

#include <cstring>

#include "coro/copy_stage.h"
#include "coro/pipe_stage.h"
#include "coro/window_ops.h"
#include "extract/base_directories.h"
#include "extract/block_reader.h"
#include "extract/extraction.h"
#include "extract/listing_replay.h"
#include "extract/problem_report.h"
#include "extract/stream_ledger.h"
#include "extract/temp_file_splitter.h"
#include "extract/temp_name.h"
#include "extract/zstd_decode_stage.h"
#include "format/archive_format.h"
#include "format/operation_result.h"
#include "format/terminator.h"
#include "platform/platform.h"

namespace vorn {

namespace {

using DataSectionDecoder = TerminatorDecoder<kDataStreamPattern>;
using StoredExtractionPipe = PipeStage<PipeStage<DataSectionDecoder, CopyStage>, TempFileSplitter>;
using CompressedExtractionPipe =
    PipeStage<PipeStage<DataSectionDecoder, ZstdDecodeStage>, TempFileSplitter>;

// The longest base the temporary names leave room for.
constexpr uint32_t kMaxBaseLength = kPathBufferSize - 1 - kTempNameLength - 1;

struct ExtractionContext {
  char baseCopy[kBlockSize];
  uint8_t dataBlock[kBlockSize];
  uint8_t dataOutput[kBlockSize];
  uint8_t listingBlock[kBlockSize];
  uint8_t listingOutput[kBlockSize];
  StreamLedger ledger;
  // The listing phase is built in the place of the data phase's chain.
  union Stages {
    StoredExtractionPipe stored;
    CompressedExtractionPipe compressed;
    ListingReplay replay;
  } stages;
};

ExtractionContext context;

// Gives `stage` blocks of the archive until it finishes. Returns false when
// the archive ended first (the stage asked for more after the last byte).
template <class Stage>
bool pump(Stage* stage, std::FILE* archive, uint8_t* block, uint8_t* output) {
  stage->output().cover(output, kBlockSize);
  bool ended = false;
  for (;;) {
    stage->setBody(&Stage::run);
    int32_t code = resume(stage);
    if (code == kNeedInput) {
      uint32_t n = readBlock(archive, block);
      if (n == 0) {
        if (!ended && readFailed(archive))
          reportProblem("cannot read the archive: %s", lastErrorText());
        ended = true;
        stage->inputEnded = 1;
      }
      stage->input().cover(block, n);
    } else if (code == kOutputFull) {
      stage->output().cover(output, kBlockSize);
    } else {
      return !ended;
    }
  }
}

// Runs the data phase with `top`; afterwards `listingStart` and
// `listingSize` cover the bytes after the data section that were read with
// it. Returns false when the archive ended inside the data section.
template <class Pipe>
bool runDataPhase(Pipe* top, std::FILE* archive, const char* base, uint8_t** listingStart,
                  uint32_t* listingSize) {
  initCoroutine(top);
  initCoroutine(&top->childA);
  initCoroutine(&top->childA.childA);
  initCoroutine(&top->childA.childB);
  initCoroutine(&top->childB);
  top->childB.setUp(base, &context.ledger);
  top->input().cover(context.dataBlock, 0);
  bool complete = pump(top, archive, context.dataBlock, context.dataOutput);
  *listingStart = top->input().cur;
  *listingSize = top->input().available();
  return complete;
}

void runListingPhase(std::FILE* archive, const char* base, uint8_t* start, uint32_t size) {
  ListingReplay* replay = &context.stages.replay;
  initCoroutine(replay);
  replay->setUp(base, &context.ledger);
  replay->input().cover(start, size);
  pump(replay, archive, context.listingBlock, context.listingOutput);
  uint32_t claimed = replay->fileCounter;
  uint32_t streams = context.ledger.count;
  if (claimed < streams) {
    char first[kTempNameLength + 1];
    tempName(first, claimed);
    reportProblem("%u data streams have no entry in the listing; they stay in %s/%s and after",
                  static_cast<unsigned>(streams - claimed), base, first);
  }
}

// Reads the signature and the method byte. Returns the method byte (0 when
// the archive ends after the signature), or 3 for a signature mismatch.
int32_t readHeader(std::FILE* archive) {
  uint8_t header[kSignatureSize + 1] = {};
  readBytes(archive, header, kSignatureSize);
  header[kSignatureSize - 1] = 0;
  if (std::strcmp(reinterpret_cast<const char*>(header),
                  reinterpret_cast<const char*>(kArchiveSignature)) != 0)
    return 3;
  uint8_t method = 0;
  if (readBytes(archive, &method, 1) == 0) return 0;
  return method;
}

int32_t extractWith(std::FILE* archive, const char* base, int32_t method, uint8_t own) {
  if (method == 0) method = readHeader(archive);
  if (method != own) return method;
  resetProblems();
  uint32_t baseLength = static_cast<uint32_t>(std::strlen(base));
  if (baseLength > kMaxBaseLength) {
    reportProblem("the base directory's path is too long (%u bytes, at most %u)",
                  static_cast<unsigned>(baseLength), static_cast<unsigned>(kMaxBaseLength));
    return kResultIncomplete;
  }
  makeBaseDirectories(base, context.baseCopy, kBlockSize);
  context.ledger.reset();

  uint8_t* listingStart = nullptr;
  uint32_t listingSize = 0;
  bool complete;
  if (own == kMethodZstd) {
    CompressedExtractionPipe* top = &context.stages.compressed;
    ZSTD_DStream* dstream = ZSTD_createDStream();
    if (dstream) ZSTD_initDStream(dstream);
    top->childA.childB.dstream = dstream;
    complete = runDataPhase(top, archive, base, &listingStart, &listingSize);
    ZSTD_freeDStream(dstream);
  } else {
    complete = runDataPhase(&context.stages.stored, archive, base, &listingStart, &listingSize);
  }
  if (complete) {
    runListingPhase(archive, base, listingStart, listingSize);
  } else {
    reportProblem(
        "the archive is truncated: it ends inside the data section; "
        "the files keep their temporary names in %s",
        base);
  }
  return problemCount() == 0 ? kResultOk : kResultIncomplete;
}

}  // namespace

int32_t extractArchive(std::FILE* archive, const char* base, int32_t method) {
  return extractWith(archive, base, method, kMethodZstd);
}

int32_t extractStoredArchive(std::FILE* archive, const char* base, int32_t method) {
  return extractWith(archive, base, method, kMethodStored);
}

}  // namespace vorn
