#include "extract/staging/stream_data.h"

#include <cerrno>

#include "extract/staging/sparse_writer.h"

namespace vorn {

Outcome writeStreamData(const StreamData& data, FileHandle out) {
  if (data.kind != StreamData::kMemory && data.kind != StreamData::kScratch) {
    errno = EIO;
    return Outcome::kFailed;
  }
  SparseWriter writer;
  writer.start(out);
  Outcome written = data.kind == StreamData::kMemory
                        ? writer.write(data.bytes, data.size)
                        : data.scratch->copyTo(data.scratchOffset, data.size, &writer, data.reader);
  return written == Outcome::kDone ? writer.finish() : Outcome::kFailed;
}

void givePlacedDataBack(const StreamData& data) {
  if (data.kind == StreamData::kScratch)
    data.scratch->discardOwnBlocks(data.scratchOffset, data.size);
}

uint32_t scratchHeldBy(const StreamData& data) {
  if (data.kind != StreamData::kScratch) return 0;
  return data.scratch->sharedBytesOf(data.scratchOffset, data.size);
}

}  // namespace vorn
