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
#include "extract/selection/data_section_end.h"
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

// How the archive is read: counted by the progress, or (a first walk over
// it, whose bytes are read again) not.
using ReadBlock = size_t (*)(std::FILE* archive, void* block, size_t capacity);

// Gives `stage` blocks of the archive until it finishes, or until `until`
// has all it needs. Returns false when the archive ended first (the stage
// asked for more after the last byte). A failed read is said through
// `reporter` (null: not said), in its place among the rest.
template <class Stage>
bool pump(Stage* stage, std::FILE* archive, uint8_t* block, uint8_t* output, Reporter* reporter,
          const StreamFilter* until = nullptr, ReadBlock read = &readArchiveBlock) {
  stage->output().cover(output, kBlockSize);
  bool ended = false;
  for (;;) {
    stage->setBody(&Stage::run);
    int32_t code = resume(stage);
    if (code == kNeedInput) {
      if (until && until->done()) return true;
      uint32_t n = static_cast<uint32_t>(read(archive, block, kBlockSize));
      if (n == 0) {
        if (!ended && reporter && readFailed(archive))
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

// Every stage of a chain fresh, its splitter handing the streams to `sink`.
void prepareChain(StoredSplitter* stage, StreamSink* sink) {
  initCoroutine(stage);
  stage->setUp(sink);
}

void prepareChain(CompressedExtractionPipe* top, StreamSink* sink) {
  initCoroutine(top);
  initCoroutine(&top->childA);
  initCoroutine(&top->childA.childA);
  initCoroutine(&top->childA.childB);
  initCoroutine(&top->childB);
  top->childB.setUp(sink);
}

// Runs the data phase with `top`, the stored or the compressed chain, its
// splitter handing the streams to `sink`. The archive's first block, read
// with the header, holds `firstBlock` bytes in the data block. With
// `filter` (the sink, for a partial extraction from a file) it stops once
// the filter has every stream it wants.
template <class Pipe>
DataPhase runDataPhase(Pipe* top, std::FILE* archive, StreamSink* sink, uint32_t firstBlock,
                       Reporter* reporter, const StreamFilter* filter = nullptr) {
  prepareChain(top, sink);
  top->input().cover(context.dataBlock + kHeaderSize, firstBlock - kHeaderSize);
  DataPhase data;
  data.complete = pump(top, archive, context.dataBlock, context.dataOutput, reporter, filter);
  data.listingStart = top->input().cur;
  data.listingSize = top->input().available();
  return data;
}

// Where the data section ends, looked for without decoding it: from the
// rest of the archive's first block (`firstBlock` bytes in the data
// block) on, blocks read into the data block with `read`.
struct SectionEnd {
  bool found;          // false: the archive ended first (or a read failed)
  uint32_t listingAt;  // in the data block, which holds `size` bytes
  uint32_t size;
  uint64_t blockStart;  // the data block's offset from the archive's start
};

SectionEnd findSectionEnd(std::FILE* archive, uint32_t firstBlock, ReadBlock read) {
  DataSectionEnd end;
  end.reset();
  uint64_t blockStart = 0;
  uint32_t size = firstBlock;
  uint32_t from = kHeaderSize;
  uint32_t after = 0;
  while (size <= from || !end.scan(context.dataBlock + from, size - from, &after)) {
    if (size < kBlockSize) return SectionEnd{false, 0, 0, blockStart};
    blockStart += size;
    from = 0;
    size = static_cast<uint32_t>(read(archive, context.dataBlock, kBlockSize));
  }
  return SectionEnd{true, from + after, size, blockStart};
}

// The data section passed over, to reach the listing: nothing decoded,
// nothing decompressed, no stream seen.
DataPhase passOverDataPhase(std::FILE* archive, uint32_t firstBlock, Reporter* reporter) {
  SectionEnd end = findSectionEnd(archive, firstBlock, &readArchiveBlock);
  if (!end.found) {
    if (readFailed(archive)) reporter->loss("cannot read the archive: %s", lastErrorText());
    return DataPhase{false, nullptr, 0};
  }
  return DataPhase{true, context.dataBlock + end.listingAt, end.size - end.listingAt};
}

ListingReplay* prepareReplay(const char* base, ReplayTarget* target, ReplayMessages* messages) {
  ListingReplay* replay = &context.stages.replay;
  initCoroutine(replay);
  replay->setUp(base, context.baseDir, context.names, context.made, target, messages);
  return replay;
}

// Replays the listing onto `target`, only what `selection` takes (null:
// everything); the streams no record took are the target's to keep, but
// where PATHs are given: those name no stream without an entry.
void runListingPhase(std::FILE* archive, const char* base, const DataPhase& data,
                     ReplayTarget* target, Reporter* reporter, EntrySelection* selection,
                     ReplayMessages* messages = &context.messages) {
  ListingReplay* replay = prepareReplay(base, target, messages);
  if (selection) {
    selection->restart();
    replay->select(selection);
  }
  replay->input().cover(data.listingStart, data.listingSize);
  pump(replay, archive, context.listingBlock, context.listingOutput, reporter);
  replay->finish();
  if (selection && selection->hasPaths())
    target->dropFrom(replay->files());
  else
    target->keepUnclaimed(replay->files(), kStreamsWithoutEntries);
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
  int notMade = makeBaseDirectories(base, context.baseCopy, kBlockSize);
  // The base and its prefixes are the user's choice: links there are
  // followed; below it nothing is.
  context.baseDir = openDirectory(base);
  if (!context.baseDir) {
    interrupts.disarm();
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
// whole, and the result. With no listing, a selection cannot apply: every
// stream keeps its data, as in a full extraction, and no PATH is looked up.
ExtractionResult finishExtraction(std::FILE* archive, const char* base, const DataPhase& data,
                                  uint32_t writers, Reporter* run, Reporter* console,
                                  EntrySelection* selection) {
  context.messages.setUp(base, run);
  context.disk.prepare(&context.store, &context.messages, context.baseDir);
  if (data.complete) {
    context.disk.startWriters(writers, context.spareNames, context.spareMade);
    runListingPhase(archive, base, data, &context.disk, run, selection);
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
  // After everything else: what was asked for and is not there.
  if (selection && data.complete) selection->reportMissing(run);
  return console->losses() == 0 ? ExtractionResult::kComplete : ExtractionResult::kIncomplete;
}

ExtractionResult extractStoredArchive(std::FILE* archive, uint32_t firstBlock, const char* base,
                                      const PoolSettings& pool, uint32_t writers, Reporter* console,
                                      EntrySelection* selection) {
  Reporter* run = prepareBase(base, pool, console);
  if (!run) return ExtractionResult::kIncomplete;
  DataPhase data = runDataPhase(&context.stages.stored, archive, &context.store, firstBlock, run);
  return finishExtraction(archive, base, data, writers, run, console, selection);
}

// The compressed chain's data phase, as runDataPhase runs it; with
// `threaded`, the decoding on a thread of its own when the system gives
// one (the same bytes to the splitter, the same lines in the same order).
DataPhase runCompressedDataPhase(CompressedExtractionPipe* top, std::FILE* archive,
                                 StreamSink* sink, uint32_t firstBlock, Reporter* reporter,
                                 bool threaded, const StreamFilter* filter = nullptr) {
  if (threaded) {
    prepareChain(top, sink);
    DecodingPipe* decoding = &top->childA;
    decoding->input().cover(context.dataBlock + kHeaderSize, firstBlock - kHeaderSize);
    uint8_t* ring[kDecodedBlocks];
    for (uint32_t k = 0; k < kDecodedBlocks; ++k) ring[k] = context.decoded[k];
    if (context.decoding.start(decoding, archive, context.dataBlock, ring)) {
      DecodedSection section =
          context.decoding.run(&top->childB, context.dataOutput, reporter, filter);
      return DataPhase{section.complete, section.listingStart, section.listingSize};
    }
  }
  return runDataPhase(top, archive, sink, firstBlock, reporter, filter);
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
                                          Reporter* console, EntrySelection* selection) {
  Reporter* run = prepareBase(base, pool, console);
  if (!run) return ExtractionResult::kIncomplete;
  CompressedExtractionPipe* top = &context.stages.compressed;
  ZstdDecodeStage* decoder = prepareDecompression(top, run);
  DataPhase data =
      runCompressedDataPhase(top, archive, &context.store, firstBlock, run, writers > 0);
  finishDecompression(decoder);
  return finishExtraction(archive, base, data, writers, run, console, selection);
}

// Where the first walk over an archive found its listing.
struct Survey {
  bool found;              // false: the data section has no end, or a read failed
  uint64_t start;          // the archive's first byte, in the file
  uint64_t listingOffset;  // from the archive's start
};

// The first walk of a partial extraction from a file: the data section
// looked through for its end (nothing decoded, nothing decompressed), then
// the listing judged record by record, which marks the streams wanted.
// Nothing is said or made; the bytes are read again after it.
Survey surveyArchive(std::FILE* archive, uint64_t start, uint32_t firstBlock,
                     EntrySelection* selection) {
  SectionEnd end = findSectionEnd(archive, firstBlock, &readFull);
  if (!end.found) return Survey{false, start, 0};
  ListingSurvey* survey = &context.stages.survey;
  initCoroutine(survey);
  context.selected.reset(!selection->hasPaths());
  survey->setUp(selection, &context.selected);
  survey->input().cover(context.dataBlock + end.listingAt, end.size - end.listingAt);
  pump(survey, archive, context.listingBlock, context.listingOutput, nullptr, nullptr, &readFull);
  // A walk that saw less than the replay may see would leave it streams
  // that were never kept.
  if (readFailed(archive)) return Survey{false, start, 0};
  return Survey{true, start, end.blockStart + end.listingAt};
}

// A partial extraction from a file, after its survey: the data section
// from its start, only the selected streams kept and nothing read past the
// last of them, then the listing read again where the survey found it.
ExtractionResult extractPart(std::FILE* archive, uint8_t method, const Survey& survey,
                             const char* base, const PoolSettings& pool, uint32_t writers,
                             Reporter* console, EntrySelection* selection) {
  if (!returnToMark(archive, survey.start)) {
    console->resetLosses();
    console->loss("cannot read the archive: %s", lastErrorText());
    return ExtractionResult::kIncomplete;
  }
  // The header's block again: the progress has counted it once.
  uint32_t firstBlock = static_cast<uint32_t>(readFull(archive, context.dataBlock, kBlockSize));
  Reporter* run = prepareBase(base, pool, console);
  if (!run) return ExtractionResult::kIncomplete;
  StreamFilter* filter = &context.filter;
  filter->setUp(&context.store, &context.selected);
  DataPhase data;
  if (method == kMethodZstd) {
    CompressedExtractionPipe* top = &context.stages.compressed;
    ZstdDecodeStage* decoder = prepareDecompression(top, run);
    data = runCompressedDataPhase(top, archive, filter, firstBlock, run, writers > 0, filter);
    finishDecompression(decoder);
  } else {
    data = runDataPhase(&context.stages.stored, archive, filter, firstBlock, run, filter);
  }
  filter->close();
  if (data.complete) {
    uint32_t inBlock = static_cast<uint32_t>(survey.listingOffset % kBlockSize);
    uint32_t size = 0;
    if (returnToMark(archive, survey.start + survey.listingOffset - inBlock))
      size = static_cast<uint32_t>(readArchiveBlock(archive, context.listingBlock, kBlockSize));
    else
      run->loss("cannot read the archive: %s", lastErrorText());
    data.listingStart = context.listingBlock + inBlock;
    data.listingSize = size > inBlock ? size - inBlock : 0;
  }
  return finishExtraction(archive, base, data, writers, run, console, selection);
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
    runListingPhase(archive, shownBase, data, &context.list, console, nullptr);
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
    runListingPhase(archive, pass.base, data, pass.target, console, nullptr, pass.messages);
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
// extraction's, of what `selection` takes: null, everything).
ExtractionResult readArchive(std::FILE* archive, const char* base, const PoolSettings* pool,
                             uint32_t writers, Reporter* console, const Selection* selection) {
  // Where a second reading would start, asked before the first.
  uint64_t start = 0;
  bool canSeek = selection && markStream(archive, &start);
  uint32_t firstBlock;
  uint8_t method;
  ExtractionResult result;
  if (!readHeader(archive, console, &firstBlock, &method, &result)) return result;
  if (!pool) return listPayload(archive, firstBlock, method, console);
  EntrySelection* chosen = nullptr;
  if (selection) {
    context.selection.setUp(*selection);
    if (!context.selection.takesAll()) chosen = &context.selection;
  }
  // From a file, what is not selected is never written: a first walk
  // finds what is. A pipe is read once: everything waits, as in a full
  // extraction, and what is not selected is dropped as the listing says so.
  if (chosen && canSeek) {
    Survey survey = surveyArchive(archive, start, firstBlock, chosen);
    if (survey.found)
      return extractPart(archive, method, survey, base, *pool, writers, console, chosen);
    // No listing to judge by: from the start, as from a pipe.
    if (!returnToMark(archive, start)) {
      console->resetLosses();
      console->loss("cannot read the archive: %s", lastErrorText());
      return ExtractionResult::kIncomplete;
    }
    firstBlock = static_cast<uint32_t>(readFull(archive, context.dataBlock, kBlockSize));
  }
  if (method == kMethodStored)
    return extractStoredArchive(archive, firstBlock, base, *pool, writers, console, chosen);
  return extractCompressedArchive(archive, firstBlock, base, *pool, writers, console, chosen);
}

}  // namespace

ExtractionResult extractArchive(std::FILE* archive, const char* base, Reporter* reporter,
                                const PoolSettings& pool, uint32_t writers,
                                const Selection* selection) {
  return readArchive(archive, base, &pool, writers, reporter, selection);
}

ExtractionResult listArchive(std::FILE* archive, Reporter* reporter) {
  return readArchive(archive, nullptr, nullptr, 0, reporter, nullptr);
}

ExtractionResult replayArchive(std::FILE* archive, const ArchivePass& pass) {
  uint32_t firstBlock;
  uint8_t method;
  ExtractionResult result;
  if (!readHeader(archive, pass.reporter, &firstBlock, &method, &result)) return result;
  return passPayload(archive, firstBlock, method, pass);
}

}  // namespace vorn
