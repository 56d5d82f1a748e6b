/*
 * Collects outgoing bytes in one block and passes each full block on, to the writer's ring or
 * straight to the file. startOutput must come first and finishOutput last, since a partial block
 * waits until then.
 */
#include "create/archive_output.h"

#include <cstring>

#include "platform/streams.h"
#include "report/progress.h"

namespace vorn {

namespace {

Outcome writeBlock(ArchiveOutput* out) {
  if (out->writer) {
    // After a failed write this is null, so nothing more may be put in.
    out->block = out->writer->send(out->used);
    out->used = 0;
    return out->block ? Outcome::kDone : Outcome::kFailed;
  }
  if (writeBytes(out->archive, out->block, out->used) != Outcome::kDone) return Outcome::kFailed;
  progressWritten(out->used);
  out->used = 0;
  return Outcome::kDone;
}

}  // namespace

void startOutput(ArchiveOutput* out, std::FILE* archive, uint8_t* block, ArchiveWriter* writer) {
  out->archive = archive;
  out->block = writer ? writer->firstBlock() : block;
  out->used = 0;
  out->writer = writer;
}

Outcome commitBytes(ArchiveOutput* out, uint32_t count) {
  out->used += count;
  // Equality suffices because count may not exceed freeBytes; free space thus remains after each
  // success.
  return out->used == kArchiveBlockSize ? writeBlock(out) : Outcome::kDone;
}

Outcome putBytes(ArchiveOutput* out, const void* bytes, size_t count) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // With 131000 bytes used, 200 more split into 72, which fill the block, and 128 for the next.
    uint32_t piece = count < freeBytes(out) ? static_cast<uint32_t>(count) : freeBytes(out);
    std::memcpy(freeSpace(out), at, piece);
    at += piece;
    count -= piece;
    if (commitBytes(out, piece) != Outcome::kDone) return Outcome::kFailed;
  }
  return Outcome::kDone;
}

Outcome finishOutput(ArchiveOutput* out) {
  if (out->used > 0 && writeBlock(out) != Outcome::kDone) return Outcome::kFailed;
  return out->writer ? out->writer->finish() : Outcome::kDone;
}

}  // namespace vorn
