// The archive as it goes out: whole blocks of kArchiveBlockSize bytes at
// block-aligned offsets, each in one write, the header at the start of the
// first and the last block partial. The stages write straight into the
// block's free part; nothing is copied but the header and the listing.
// With a writer (archive_writer.h) each full block goes to its thread and
// the next one of its ring is filled meanwhile; without, it is written
// here. A failed write stops the output either way, the writer's said at
// the next block handed over or at the end.
#ifndef VORN_CREATE_ARCHIVE_OUTPUT_H
#define VORN_CREATE_ARCHIVE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "create/archive_writer.h"
#include "format/archive_header.h"
#include "platform/results.h"

namespace vorn {

// Measured on one 1 GiB file stored (vorn a0), to ext4 and to a pipe:
// see docs/performance.md.
constexpr uint32_t kArchiveBlockSize = 1u << 17;

// Where the block lies in `room` (kArchiveBlockSize + kCopyAlignment bytes,
// aligned to kCopyAlignment): the data section, which follows the header,
// then lies at the same alignment in memory as in the stages' own buffers,
// and the copies into the block keep the C library's fast path. (Shifted
// by the header against its source, the copy of a large file took twice
// as long on this machine's processors.)
constexpr uint32_t kCopyAlignment = 64;
inline uint8_t* blockIn(uint8_t* room) {
  return room + kCopyAlignment - kHeaderSize;
}

struct ArchiveOutput {
  std::FILE* archive;
  uint8_t* block;         // kArchiveBlockSize bytes, the owner's or the writer's ring
  uint32_t used;          // bytes of `block` that wait to be written
  ArchiveWriter* writer;  // null: the blocks are written here
};

// `block` is the one to fill first; with `writer` (started), its first.
void startOutput(ArchiveOutput* out, std::FILE* archive, uint8_t* block, ArchiveWriter* writer);
inline uint8_t* freeSpace(const ArchiveOutput* out) {
  return out->block + out->used;
}
inline uint32_t freeBytes(const ArchiveOutput* out) {
  return kArchiveBlockSize - out->used;
}
// `count` more bytes were put into the free space; a full block is written.
// kFailed (errno) when that write fails.
Outcome commitBytes(ArchiveOutput* out, uint32_t count);
// Copies `count` bytes in, writing every block they fill.
Outcome putBytes(ArchiveOutput* out, const void* bytes, size_t count);
// Writes what is left: the last, partial block; with a writer, waits
// until it has written everything.
Outcome finishOutput(ArchiveOutput* out);

}  // namespace vorn

#endif
