#include "create/archive_output.h"

#include <cstring>

#include "platform/streams.h"
#include "report/progress.h"

namespace vorn {

namespace {

Outcome writeBlock(ArchiveOutput* out) {
  if (writeBytes(out->archive, out->block, out->used) != Outcome::kDone) return Outcome::kFailed;
  progressWritten(out->used);
  out->used = 0;
  return Outcome::kDone;
}

}  // namespace

void startOutput(ArchiveOutput* out, std::FILE* archive, uint8_t* block) {
  out->archive = archive;
  out->block = block;
  out->used = 0;
}

Outcome commitBytes(ArchiveOutput* out, uint32_t count) {
  out->used += count;
  return out->used == kArchiveBlockSize ? writeBlock(out) : Outcome::kDone;
}

Outcome putBytes(ArchiveOutput* out, const void* bytes, size_t count) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    uint32_t piece = count < freeBytes(out) ? static_cast<uint32_t>(count) : freeBytes(out);
    std::memcpy(freeSpace(out), at, piece);
    at += piece;
    count -= piece;
    if (commitBytes(out, piece) != Outcome::kDone) return Outcome::kFailed;
  }
  return Outcome::kDone;
}

Outcome finishOutput(ArchiveOutput* out) {
  return out->used > 0 ? writeBlock(out) : Outcome::kDone;
}

}  // namespace vorn
