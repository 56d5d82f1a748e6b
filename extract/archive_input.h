// The archive as the extraction reads it: whole blocks, front to back,
// each counted by the progress shown while it runs.
#ifndef VORN_EXTRACT_ARCHIVE_INPUT_H
#define VORN_EXTRACT_ARCHIVE_INPUT_H

#include <cstddef>
#include <cstdio>

namespace vorn {

// Reads until `capacity` bytes are in `block` or the archive has ended
// (or a read failed: readFailed tells); the bytes read.
size_t readArchiveBlock(std::FILE* archive, void* block, size_t capacity);

}  // namespace vorn

#endif
