// The two entry operations of the create command: header, then the pump
// that moves the scanner's file streams to the archive (a stored one's
// straight into its blocks, a compressed one's through the creation pipe),
// then the listing.
#include <cerrno>
#include <cstdio>
#include <new>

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

using CompressionPipe = PipeStage<ZstdEncodeStage, TerminatorEncoder<kDataStreamPattern>>;

CreationContext storedContext;
CompressedCreationContext compressedContext;

constexpr uint8_t kDataSectionEnd[4] = {kDataStreamPattern, kPatternByte1, kPatternByte2,
                                        kPatternLast};

// The archive's writer (with more than one thread) and the archive's first
// block with the header in it.
void prepareOutput(CreationContext* ctx, std::FILE* archive, uint8_t method,
                   const ThreadCounts& threads) {
  uint8_t* blocks[kArchiveBlocksInFlight];
  for (uint32_t k = 0; k < kArchiveBlocksInFlight; ++k) blocks[k] = blockIn(ctx->archiveRooms[k]);
  ArchiveWriter* writer = nullptr;
  if (threads.archiveWriter && ctx->writer.start(archive, blocks)) writer = &ctx->writer;
  startOutput(&ctx->output, archive, blocks[0], writer);
  putArchiveHeader(ctx->output.block, method);
  commitBytes(&ctx->output, kHeaderSize);
}

// A window onto the free part of the archive's block.
void coverFreeSpace(BufferWindow* window, ArchiveOutput* output) {
  window->cover(freeSpace(output), freeBytes(output));
}

void prepareScanner(CreationContext* ctx, std::FILE* archive, const char* source, int32_t readers,
                    Reporter* reporter, const PatternSet* excludes, StreamCoding coding) {
  DirectoryScanner* scanner = &ctx->scanner;
  initCoroutine(scanner);
  prepareScan(scanner, source, reporter, excludes);
  scanner->coding = coding;
  scanner->readBuffer = ctx->readBuffer;
  scanner->archiveIdentity = identityOfStream(archive);
  if (readers > 0 && ctx->readAhead.start(static_cast<uint32_t>(readers), scanner->archiveIdentity))
    scanner->readAhead = &ctx->readAhead;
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

// After the data section: the listing, and the result. Complete when the
// reporter counts no more losses than `lossesBefore`.
CreationResult writeListing(CreationContext* ctx, Reporter* reporter, uint64_t lossesBefore) {
  DirectoryScanner* scanner = &ctx->scanner;
  scanner->currentNode->used = scanner->listing().filled();
  for (ListingNode* node = &ctx->firstNode; node; node = node->next)
    if (putBytes(&ctx->output, node->data, node->used) != Outcome::kDone)
      return CreationResult::kArchiveWriteFailed;
  if (finishOutput(&ctx->output) != Outcome::kDone) return CreationResult::kArchiveWriteFailed;
  return reporter->losses() == lossesBefore ? CreationResult::kComplete
                                            : CreationResult::kIncomplete;
}

// The scanner once more; false (said) when the listing found no memory.
// kListingFull is taken care of here and never returned.
bool scanOn(DirectoryScanner* scanner, Reporter* reporter, int32_t* code) {
  for (;;) {
    *code = resume(scanner);
    if (*code != kListingFull) return true;
    if (!linkListingNode(scanner)) {
      reporter->loss("out of memory for the listing");
      return false;
    }
  }
}

// Stored: the scanner codes each file in both codings straight into the
// archive's block; the data section's terminator follows the last stream.
CreationResult pumpStored(CreationContext* ctx, Reporter* reporter, uint64_t lossesBefore) {
  DirectoryScanner* scanner = &ctx->scanner;
  BufferWindow* data = &scanner->data();
  coverFreeSpace(data, &ctx->output);
  for (;;) {
    int32_t scanned;
    if (!scanOn(scanner, reporter, &scanned)) return CreationResult::kStopped;
    if (commitBytes(&ctx->output, data->filled()) != Outcome::kDone)
      return CreationResult::kArchiveWriteFailed;
    if (scanned == kDone) break;
    coverFreeSpace(data, &ctx->output);
  }
  if (putBytes(&ctx->output, kDataSectionEnd, sizeof kDataSectionEnd) != Outcome::kDone)
    return CreationResult::kArchiveWriteFailed;
  return writeListing(ctx, reporter, lossesBefore);
}

// Compressed: the scanner's file streams through the pipe (compressor,
// data-stream encoder) into the archive's block. Stops at the first failed
// write.
CreationResult pumpCompressed(CompressedCreationContext* ctx, Reporter* reporter,
                              uint64_t lossesBefore) {
  CreationContext* common = &ctx->common;
  DirectoryScanner* scanner = &common->scanner;
  BufferWindow* data = &scanner->data();
  BufferWindow* pipeOut = &ctx->pipe.output();
  data->cover(ctx->dataBuffer, kBlockSize);
  coverFreeSpace(pipeOut, &common->output);
  for (bool piped = false; !piped;) {
    int32_t scanned;
    if (!scanOn(scanner, reporter, &scanned)) return CreationResult::kStopped;
    ctx->pipe.input().cover(data->begin, data->filled());
    for (;;) {
      int32_t code = resume(&ctx->pipe);
      if (const char* failure = ctx->pipe.childA.failure) {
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
      if (commitBytes(&common->output, pipeOut->filled()) != Outcome::kDone)
        return CreationResult::kArchiveWriteFailed;
      coverFreeSpace(pipeOut, &common->output);
      if (code == kDone) {
        piped = true;
        break;
      }
    }
  }
  return writeListing(common, reporter, lossesBefore);
}

// What a creation holds, given back once its pump has returned: the walk,
// the archive writer's thread (errno kept) and the listing's nodes.
void endCreation(CreationContext* ctx) {
  endScan(&ctx->scanner);
  ctx->writer.stop();
  releaseListing(&ctx->firstNode);
}

}  // namespace

CreationResult createStoredArchive(std::FILE* archive, const char* source,
                                   const ThreadCounts& threads, Reporter* reporter,
                                   const PatternSet* excludes) {
  CreationContext* ctx = &storedContext;
  const uint64_t lossesBefore = reporter->losses();
  prepareOutput(ctx, archive, kMethodStored, threads);
  prepareScanner(ctx, archive, source, threads.readers, reporter, excludes,
                 StreamCoding::kStoredBoth);
  CreationResult result = pumpStored(ctx, reporter, lossesBefore);
  endCreation(ctx);
  return result;
}

CreationResult createCompressedArchive(std::FILE* archive, const char* source, int32_t level,
                                       int32_t windowLog, const ThreadCounts& threads,
                                       Reporter* reporter, const PatternSet* excludes) {
  CompressedCreationContext* ctx = &compressedContext;
  CreationContext* common = &ctx->common;
  const uint64_t lossesBefore = reporter->losses();
  prepareOutput(common, archive, kMethodZstd, threads);
  initCoroutine(&ctx->pipe);
  ctx->pipe.setBody(&CompressionPipe::run);
  ZstdEncodeStage* compressor = &ctx->pipe.childA;
  if (!startCompression(compressor, level, windowLog, threads.workers, threads.workersMemory)) {
    reporter->loss("cannot set up zstd compression: %s", compressor->failure);
    finishCompression(compressor);
    common->writer.stop();
    return CreationResult::kStopped;
  }
  prepareScanner(common, archive, source, threads.readers, reporter, excludes,
                 StreamCoding::kFileOnly);
  CreationResult result = pumpCompressed(ctx, reporter, lossesBefore);
  endCreation(common);
  int savedErrno = errno;  // the front end names the reason of a failed write
  finishCompression(compressor);
  errno = savedErrno;
  return result;
}

}  // namespace vorn
