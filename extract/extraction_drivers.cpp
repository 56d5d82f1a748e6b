// The extract command's drivers, and the listing's: the header check, the
// base and its prefixes, the data phase (the data section cut into file
// streams, which wait in the stream store) and the listing phase (the
// records replayed onto the disk, or printed).
#include <cstring>

#include "coro/window_ops.h"
#include "extract/archive_input.h"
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

// Pumps `top`, whose first child undoes the data section's coding, from
// the rest of the archive's first block (`firstBlock` bytes in the data
// block) to the section's end.
template <class Stage>
DataPhase pumpDataSection(Stage* top, std::FILE* archive, uint32_t firstBlock, Reporter* reporter) {
  top->input().cover(context.dataBlock + kHeaderSize, firstBlock - kHeaderSize);
  DataPhase data;
  data.complete = pump(top, archive, context.dataBlock, context.dataOutput, reporter);
  data.listingStart = top->input().cur;
  data.listingSize = top->input().available();
  return data;
}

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
  return pumpDataSection(top, archive, firstBlock, reporter);
}

// The data section passed over: its coding undone to find where it ends,
// its payload dropped.
DataPhase passOverDataPhase(std::FILE* archive, uint32_t firstBlock, Reporter* reporter) {
  DataSectionDecoder* decoder = &context.stages.sectionOnly;
  initCoroutine(decoder);
  return pumpDataSection(decoder, archive, firstBlock, reporter);
}

ListingReplay* prepareReplay(const char* base, ReplayTarget* target, ReplayMessages* messages) {
  ListingReplay* replay = &context.stages.replay;
  initCoroutine(replay);
  replay->setUp(base, context.baseDir, context.names, context.made, target, messages);
  return replay;
}

// Replays the listing onto `target`; the streams no record took are the
// target's to keep.
void runListingPhase(std::FILE* archive, const char* base, const DataPhase& data,
                     ReplayTarget* target, Reporter* reporter,
                     ReplayMessages* messages = &context.messages) {
  ListingReplay* replay = prepareReplay(base, target, messages);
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
  int notMade = makeBaseDirectories(base, context.baseCopy, kBlockSize);
  // The base and its prefixes are the user's choice: links there are
  // followed; below it nothing is.
  context.baseDir = openDirectory(base);
  if (!context.baseDir) {
    // Why it could not be made says more than that it is missing.
    if (notMade != 0)
      console->loss("cannot make the base directory %s: %s", base, errorText(notMade));
    else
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

// Another reading's phases, as listPayload runs a listing's.
ExtractionResult passPayload(std::FILE* archive, uint32_t firstBlock, uint8_t method,
                             const ArchivePass& pass) {
  Reporter* console = pass.reporter;
  console->resetLosses();
  context.baseDir = pass.baseDirectory;
  DataPhase data;
  if (!pass.sink) {
    data = passOverDataPhase(archive, firstBlock, console);
  } else if (method == kMethodZstd) {
    CompressedExtractionPipe* top = &context.stages.compressed;
    ZstdDecodeStage* decoder = prepareDecompression(top, console);
    data = runDataPhase(top, archive, pass.sink, firstBlock, console);
    finishDecompression(decoder);
  } else {
    data = runDataPhase(&context.stages.stored, archive, pass.sink, firstBlock, console);
  }
  pass.messages->setUp(pass.base, console);
  if (data.complete)
    runListingPhase(archive, pass.base, data, pass.target, console, pass.messages);
  else
    console->loss("the archive is truncated: it ends inside the data section");
  context.baseDir = nullptr;
  return console->losses() == 0 ? ExtractionResult::kComplete : ExtractionResult::kIncomplete;
}

// The header: the method, or the result when nothing follows it that can
// be read. The archive is read in whole blocks from its start: the first
// holds the header.
bool readHeader(std::FILE* archive, Reporter* console, uint32_t* firstBlock, uint8_t* method,
                ExtractionResult* result) {
  *firstBlock = static_cast<uint32_t>(readArchiveBlock(archive, context.dataBlock, kBlockSize));
  if (*firstBlock == 0 && readFailed(archive)) {
    *result = ExtractionResult::kUnreadable;
    return false;
  }
  HeaderCheck header = checkArchiveHeader(context.dataBlock, *firstBlock);
  switch (header.outcome) {
    case HeaderCheck::kSignatureMismatch:
      *result = ExtractionResult::kSignatureMismatch;
      return false;
    case HeaderCheck::kEndsAfterSignature:
      // Even an empty tree's archive has a method byte and a data section.
      console->resetLosses();
      console->loss("the archive is truncated: it ends after the signature");
      *result = ExtractionResult::kIncomplete;
      return false;
    case HeaderCheck::kMethodRead:
      break;
  }
  if (header.method != kMethodStored && header.method != kMethodZstd) {
    *result = ExtractionResult::kUnknownMethod;
    return false;
  }
  *method = header.method;
  return true;
}

// The header, and what follows it by `pool` (null: listing's, else
// extraction's).
ExtractionResult readArchive(std::FILE* archive, const char* base, const PoolSettings* pool,
                             uint32_t writers, Reporter* console) {
  uint32_t firstBlock;
  uint8_t method;
  ExtractionResult result;
  if (!readHeader(archive, console, &firstBlock, &method, &result)) return result;
  if (!pool) return listPayload(archive, firstBlock, method, console);
  if (method == kMethodStored)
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

ExtractionResult replayArchive(std::FILE* archive, const ArchivePass& pass) {
  uint32_t firstBlock;
  uint8_t method;
  ExtractionResult result;
  if (!readHeader(archive, pass.reporter, &firstBlock, &method, &result)) return result;
  return passPayload(archive, firstBlock, method, pass);
}

}  // namespace vorn
