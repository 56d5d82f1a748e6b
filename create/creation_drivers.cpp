// The two entry operations of the create command: header, then the pump
// that moves the scanner's file streams through the creation pipe to the
// archive, then the listing.
#include <cerrno>
#include <cstdio>
#include <new>

#include "coro/copy_stage.h"
#include "create/creation.h"
#include "create/creation_context.h"
#include "create/zstd_encode_stage.h"
#include "format/archive_format.h"
#include "format/archive_header.h"
#include "platform/streams.h"
#include "report/progress.h"
#include "report/reporter.h"

namespace vorn {

namespace {

CreationContext<CopyStage> storedContext;
CreationContext<ZstdEncodeStage> compressedContext;

// The compressor's failure, if the pipe's first child can fail.
const char* failureOf(const CopyStage&) {
  return nullptr;
}
const char* failureOf(const ZstdEncodeStage& stage) {
  return stage.failure;
}

// The pipe writes into the free part of the archive's block.
template <class First>
void coverOutput(CreationContext<First>* ctx) {
  ctx->pipe.output().cover(freeSpace(&ctx->output), freeBytes(&ctx->output));
}

// The pipe, the archive's writer (with more than one thread) and the
// archive's first block with the header in it.
template <class First>
void preparePipe(CreationContext<First>* ctx, std::FILE* archive, uint8_t method,
                 const ThreadCounts& threads) {
  initCoroutine(&ctx->pipe);
  ctx->pipe.setBody(&PipeStage<First, TerminatorEncoder<kDataStreamPattern>>::run);
  uint8_t* blocks[kArchiveBlocksInFlight];
  for (uint32_t k = 0; k < kArchiveBlocksInFlight; ++k) blocks[k] = blockIn(ctx->archiveRooms[k]);
  ArchiveWriter* writer = nullptr;
  if (threads.archiveWriter && ctx->writer.start(archive, blocks)) writer = &ctx->writer;
  startOutput(&ctx->output, archive, blocks[0], writer);
  putArchiveHeader(ctx->output.block, method);
  commitBytes(&ctx->output, kHeaderSize);
  coverOutput(ctx);
}

template <class First>
void prepareScanner(CreationContext<First>* ctx, std::FILE* archive, const char* source,
                    int32_t readers, Reporter* reporter, const PatternSet* excludes) {
  DirectoryScanner* scanner = &ctx->scanner;
  initCoroutine(scanner);
  prepareScan(scanner, source, reporter, excludes);
  scanner->fileEncoder = &ctx->fileEncoder;
  scanner->readBuffer = ctx->readBuffer;
  scanner->archiveIdentity = identityOfStream(archive);
  if (readers > 0 && ctx->readAhead.start(static_cast<uint32_t>(readers), scanner->archiveIdentity))
    scanner->readAhead = &ctx->readAhead;
  scanner->data().cover(ctx->dataBuffer, kBlockSize);
  ctx->firstNode.next = nullptr;
  ctx->firstNode.used = 0;
  scanner->currentNode = &ctx->firstNode;
  scanner->listing().cover(ctx->firstNode.data, sizeof ctx->firstNode.data);
}

// Links a fresh node after the full one; false when memory has run out.
bool linkListingNode(DirectoryScanner* scanner) {
  ListingNode* full = scanner->currentNode;
  full->used = scanner->listing().filled();
  ListingNode* node = new (std::nothrow) ListingNode;
  if (!node) return false;
  node->next = nullptr;
  node->used = 0;
  full->next = node;
  scanner->currentNode = node;
  scanner->listing().cover(node->data, sizeof node->data);
  return true;
}

// The nodes after the first, once the listing is written (or creation has
// stopped): a creation that runs again in the same process starts anew.
void releaseListing(ListingNode* first) {
  ListingNode* node = first->next;
  while (node) {
    ListingNode* next = node->next;
    delete node;
    node = next;
  }
  first->next = nullptr;
}

Outcome writeListing(ArchiveOutput* out, ListingNode* first) {
  for (ListingNode* node = first; node; node = node->next)
    if (putBytes(out, node->data, node->used) != Outcome::kDone) return Outcome::kFailed;
  return finishOutput(out);
}

// Runs the scanner and the pipe until the data section is written, then
// writes the listing. Stops at the first failed write. Complete when the
// reporter counts no more losses than `lossesBefore`.
template <class First>
CreationResult pump(CreationContext<First>* ctx, Reporter* reporter, uint64_t lossesBefore) {
  DirectoryScanner* scanner = &ctx->scanner;
  BufferWindow* data = &scanner->data();
  BufferWindow* pipeOut = &ctx->pipe.output();
  for (bool piped = false; !piped;) {
    int32_t scanned = resume(scanner);
    if (scanned == kListingFull) {
      if (!linkListingNode(scanner)) {
        reporter->loss("out of memory for the listing");
        return CreationResult::kStopped;
      }
      continue;
    }
    ctx->pipe.input().cover(data->begin, data->filled());
    for (;;) {
      int32_t code = resume(&ctx->pipe);
      if (const char* failure = failureOf(ctx->pipe.childA)) {
        reporter->loss("compression failed: %s", failure);
        return CreationResult::kStopped;
      }
      if (code == kNeedInput) {
        if (scanned == kDone) {
          signalEndOfInput(&ctx->pipe);
          continue;
        }
        data->cover(ctx->dataBuffer, kBlockSize);
        break;
      }
      if (commitBytes(&ctx->output, pipeOut->filled()) != Outcome::kDone)
        return CreationResult::kArchiveWriteFailed;
      coverOutput(ctx);
      if (code == kDone) {
        piped = true;
        break;
      }
    }
  }
  scanner->currentNode->used = scanner->listing().filled();
  if (writeListing(&ctx->output, &ctx->firstNode) != Outcome::kDone)
    return CreationResult::kArchiveWriteFailed;
  return reporter->losses() == lossesBefore ? CreationResult::kComplete
                                            : CreationResult::kIncomplete;
}

}  // namespace

CreationResult createStoredArchive(std::FILE* archive, const char* source,
                                   const ThreadCounts& threads, Reporter* reporter,
                                   const PatternSet* excludes) {
  CreationContext<CopyStage>* ctx = &storedContext;
  const uint64_t lossesBefore = reporter->losses();
  preparePipe(ctx, archive, kMethodStored, threads);
  prepareScanner(ctx, archive, source, threads.readers, reporter, excludes);
  CreationResult result = pump(ctx, reporter, lossesBefore);
  endScan(&ctx->scanner);
  ctx->writer.stop();
  releaseListing(&ctx->firstNode);
  return result;
}

CreationResult createCompressedArchive(std::FILE* archive, const char* source, int32_t level,
                                       int32_t windowLog, const ThreadCounts& threads,
                                       Reporter* reporter, const PatternSet* excludes) {
  CreationContext<ZstdEncodeStage>* ctx = &compressedContext;
  const uint64_t lossesBefore = reporter->losses();
  preparePipe(ctx, archive, kMethodZstd, threads);
  ZstdEncodeStage* compressor = &ctx->pipe.childA;
  if (!startCompression(compressor, level, windowLog, threads.workers, threads.workersMemory)) {
    reporter->loss("cannot set up zstd compression: %s", compressor->failure);
    finishCompression(compressor);
    ctx->writer.stop();
    return CreationResult::kStopped;
  }
  prepareScanner(ctx, archive, source, threads.readers, reporter, excludes);
  CreationResult result = pump(ctx, reporter, lossesBefore);
  endScan(&ctx->scanner);
  ctx->writer.stop();
  releaseListing(&ctx->firstNode);
  int savedErrno = errno;  // the front end names the reason of a failed write
  finishCompression(compressor);
  errno = savedErrno;
  return result;
}

}  // namespace vorn
