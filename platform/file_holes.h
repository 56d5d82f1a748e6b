// Holes in files being written: ranges that are never written take no room
// on the disk and read as zeros, where the file system keeps such holes.
// Extraction leaves one wherever a whole block of a file is zeros.
#ifndef VORN_PLATFORM_FILE_HOLES_H
#define VORN_PLATFORM_FILE_HOLES_H

#include <cstdint>

#include "platform/files.h"
#include "platform/results.h"

namespace vorn {

// The smallest hole any file system keeps; every hole size is a multiple.
constexpr uint32_t kSmallestHole = 4096;

// The size, and alignment, of the blocks in which `file`'s file system
// leaves holes: a power of two, kSmallestHole or more (POSIX: the
// preferred block size where it is a larger power of two; Windows: the
// 64 KiB in which NTFS allocates a sparse file).
uint32_t holeSizeOf(FileHandle file);
// Lets `file` keep holes, before the first one is left: Windows marks it
// sparse (without that, skipped ranges are given zeros on the disk);
// POSIX files keep them as they are. kFailed when the file system keeps
// none, and the caller writes the zeros itself.
Outcome allowHoles(FileHandle file);
// Sets the length of `file`; what it grows by reads as zeros and, with
// holes allowed, takes no room.
Outcome setFileLength(FileHandle file, uint64_t length);
// Gives the room of [offset, offset + length) of `file` (open for writing,
// holes allowed) back to the file system: the range reads as zeros from
// then on and the file keeps its length (POSIX: a hole punched with
// fallocate; Windows: the range zeroed in a sparse file, which frees it).
// The caller hands whole blocks of holeSizeOf, of data it wants no more.
// kFailed where the file system cannot; the file is as it was then.
Outcome punchHole(FileHandle file, uint64_t offset, uint64_t length);

}  // namespace vorn

#endif
