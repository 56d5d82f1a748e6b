// The extract command's drivers, and the listing's: the header check, the
// base and its prefixes, the data phase (the data section cut into file
// streams, which wait in the stream store) and the listing phase (the
// records replayed onto the disk, or printed).
#include <cstring>

#include "coro/window_ops.h"
#include "extract/base_directories.h"
#include "extract/extraction.h"
#include "extract/extraction_context.h"
#include "extract/staging/temp_name.h"
#include "format/archive_format.h"
#include "format/archive_header.h"
#include "platform/directories.h"
#include "platform/results.h"
#include "platform/streams.h"
#include "report/progress.h"
#include "report/reporter.h"

namespace vorn {

namespace {

// The longest base the temporary names leave room for.
constexpr uint32_t kMaxBaseLength = kPathBufferSize - 1 - kTempNameLength - 1;

ExtractionContext context;

// Gives `stage` blocks of the archive until it finishes. Returns false when
// the archive ended first (the stage asked for more after the last byte).
// A failed read is said through `reporter`, in its place among the rest.
template <class Stage>
bool pump(Stage* stage, std::FILE* archive, uint8_t* block, uint8_t* output, Reporter* reporter) {
  stage->output().cover(output, kBlockSize);
  bool ended = false;
  for (;;) {
    stage->setBody(&Stage::run);
    int32_t code = resume(stage);
    if (code == kNeedInput) {
      uint32_t n = static_cast<uint32_t>(readArchiveBlock(archive, block, kBlockSize));
      if (n == 0) {
        if (!ended && readFailed(archive))
          reporter->loss("cannot read the archive: %s", lastErrorText());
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

struct DataPhase {
  bool complete;          // false: the archive ended inside the data section
  uint8_t* listingStart;  // the bytes after the data section read with it
  uint32_t listingSize;
};

// Runs the data phase with `top`, the stored or the compressed chain, its
// splitter handing the streams to `sink`. The archive's first block, read
// with the header, holds `firstBlock` bytes in the data block.
template <class Pipe>
DataPhase runDataPhase(Pipe* top, std::FILE* archive, StreamSink* sink, uint32_t firstBlock,
                       Reporter* reporter) {
  initCoroutine(top);
  initCoroutine(&top->childA);
  initCoroutine(&top->childA.childA);
  initCoroutine(&top->childA.childB);
  initCoroutine(&top->childB);
  top->childB.setUp(sink);
  top->input().cover(context.dataBlock + kHeaderSize, firstBlock - kHeaderSize);
  DataPhase data;
  data.complete = pump(top, archive, context.dataBlock, context.dataOutput, reporter);
  data.listingStart = top->input().cur;
  data.listingSize = top->input().available();
  return data;
}

ListingReplay* prepareReplay(const char* base, ReplayTarget* target) {
  ListingReplay* replay = &context.stages.replay;
  initCoroutine(replay);
  replay->setUp(base, context.baseDir, context.names, context.made, target, &context.messages);
  return replay;
}

// Replays the listing onto `target`; the streams no record took are the
// target's to keep.
void runListingPhase(std::FILE* archive, const char* base, const DataPhase& data,
                     ReplayTarget* target, Reporter* reporter) {
  ListingReplay* replay = prepareReplay(base, target);
  replay->input().cover(data.listingStart, data.listingSize);
  pump(replay, archive, context.listingBlock, context.listingOutput, reporter);
  replay->finish();
  target->keepUnclaimed(replay->files(), "data streams have no entry in the listing");
}

// Before the data phase: the base and its prefixes, the disk target whose
// reporter is the run's one from here on, and the storage for pending
// streams. Null (reported) when the base leaves no room for the
// temporary names or cannot be opened; else the run's reporter.
Reporter* prepareBase(const char* base, const PoolSettings& pool, Reporter* console) {
  console->resetLosses();
  uint32_t baseLength = static_cast<uint32_t>(std::strlen(base));
  if (baseLength > kMaxBaseLength) {
    console->loss("the base directory's path is too long (%u bytes, at most %u)",
                  static_cast<unsigned>(baseLength), static_cast<unsigned>(kMaxBaseLength));
    return nullptr;
  }
  // From before the base is made: an interrupt removes what the run would
  // leave of data that is still in the archive, and says so.
  InterruptCleanup& interrupts = context.store.interrupts();
  interrupts.setUp(nullptr);
  interrupts.arm();
  makeBaseDirectories(base, context.baseCopy, kBlockSize);
  // The base and its prefixes are the user's choice: links there are
  // followed; below it nothing is.
  context.baseDir = openDirectory(base);
  if (!context.baseDir) {
    interrupts.disarm();
    console->loss("cannot open the base directory %s: %s", base, lastErrorText());
    return nullptr;
  }
  context.disk.setUp(base, console);
  Reporter* run = context.disk.reporter();
  context.store.setUp(pool, context.baseDir, base, run);
  return run;
}

// After the data phase: the listing phase, when the data section was
// whole, and the result.
ExtractionResult finishExtraction(std::FILE* archive, const char* base, const DataPhase& data,
                                  uint32_t writers, Reporter* run, Reporter* console) {
  context.messages.setUp(base, run);
  context.disk.prepare(&context.store, &context.messages, context.baseDir);
  if (data.complete) {
    context.disk.startWriters(writers, context.spareNames, context.spareMade);
    runListingPhase(archive, base, data, &context.disk, run);
  } else {
    // No listing: every stream keeps its data in its temporary file, and
    // the message says which.
    context.disk.keepUnclaimed(0, nullptr);
  }
  context.store.release();
  // Up to the end of the run's work on the base.
  context.store.interrupts().disarm();
  closeDirectory(context.baseDir);
  context.baseDir = nullptr;
  return console->losses() == 0 ? ExtractionResult::kComplete : ExtractionResult::kIncomplete;
}

ExtractionResult extractStoredArchive(std::FILE* archive, uint32_t firstBlock, const char* base,
                                      const PoolSettings& pool, uint32_t writers,
                                      Reporter* console) {
  Reporter* run = prepareBase(base, pool, console);
  if (!run) return ExtractionResult::kIncomplete;
  DataPhase data = runDataPhase(&context.stages.stored, archive, &context.store, firstBlock, run);
  return finishExtraction(archive, base, data, writers, run, console);
}

// The decompressor, its failure said through `reporter`.
ZstdDecodeStage* prepareDecompression(CompressedExtractionPipe* top, Reporter* reporter) {
  ZstdDecodeStage* decoder = &top->childA.childB;
  if (!startDecompression(decoder, reporter))
    reporter->loss("cannot set up zstd decompression: %s; the data section is skipped",
                   decoder->failure);
  return decoder;
}

ExtractionResult extractCompressedArchive(std::FILE* archive, uint32_t firstBlock, const char* base,
                                          const PoolSettings& pool, uint32_t writers,
                                          Reporter* console) {
  Reporter* run = prepareBase(base, pool, console);
  if (!run) return ExtractionResult::kIncomplete;
  CompressedExtractionPipe* top = &context.stages.compressed;
  ZstdDecodeStage* decoder = prepareDecompression(top, run);
  DataPhase data = runDataPhase(top, archive, &context.store, firstBlock, run);
  finishDecompression(decoder);
  return finishExtraction(archive, base, data, writers, run, console);
}

// Listing: both phases with nothing kept and nothing made; the data is
// decoded (and decompressed) all the same, which checks it and measures
// each file.
ExtractionResult listPayload(std::FILE* archive, uint32_t firstBlock, uint8_t method,
                             Reporter* console) {
  console->resetLosses();
  const char* shownBase = ".";
  context.baseDir = nullptr;
  context.sizes.reset(console);
  DataPhase data;
  if (method == kMethodZstd) {
    CompressedExtractionPipe* top = &context.stages.compressed;
    ZstdDecodeStage* decoder = prepareDecompression(top, console);
    data = runDataPhase(top, archive, &context.sizes, firstBlock, console);
    finishDecompression(decoder);
  } else {
    data = runDataPhase(&context.stages.stored, archive, &context.sizes, firstBlock, console);
  }
  context.messages.setUp(shownBase, console);
  context.list.setUp(shownBase, &context.sizes, &context.messages, console);
  if (data.complete) {
    runListingPhase(archive, shownBase, data, &context.list, console);
  } else {
    console->loss("the archive is truncated: it ends inside the data section");
  }
  context.list.printTotals();
  return console->losses() == 0 ? ExtractionResult::kComplete : ExtractionResult::kIncomplete;
}

// The header, and what follows it by `pool` (null: listing's, else
// extraction's). The archive is read in whole blocks from its start: the
// first holds the header.
ExtractionResult readArchive(std::FILE* archive, const char* base, const PoolSettings* pool,
                             uint32_t writers, Reporter* console) {
  uint32_t firstBlock =
      static_cast<uint32_t>(readArchiveBlock(archive, context.dataBlock, kBlockSize));
  if (firstBlock == 0 && readFailed(archive)) return ExtractionResult::kUnreadable;
  HeaderCheck header = checkArchiveHeader(context.dataBlock, firstBlock);
  switch (header.outcome) {
    case HeaderCheck::kSignatureMismatch:
      return ExtractionResult::kSignatureMismatch;
    case HeaderCheck::kEndsAfterSignature:
      // Even an empty tree's archive has a method byte and a data section.
      console->resetLosses();
      console->loss("the archive is truncated: it ends after the signature");
      return ExtractionResult::kIncomplete;
    case HeaderCheck::kMethodRead:
      break;
  }
  if (header.method != kMethodStored && header.method != kMethodZstd)
    return ExtractionResult::kUnknownMethod;
  if (!pool) return listPayload(archive, firstBlock, header.method, console);
  if (header.method == kMethodStored)
    return extractStoredArchive(archive, firstBlock, base, *pool, writers, console);
  return extractCompressedArchive(archive, firstBlock, base, *pool, writers, console);
}

}  // namespace

ExtractionResult extractArchive(std::FILE* archive, const char* base, Reporter* reporter,
                                const PoolSettings& pool, uint32_t writers) {
  return readArchive(archive, base, &pool, writers, reporter);
}

ExtractionResult listArchive(std::FILE* archive, Reporter* reporter) {
  return readArchive(archive, nullptr, nullptr, 0, reporter);
}

}  // namespace vorn
