// Sizes of open files, for showing how far the work has come.
#ifndef VORN_PLATFORM_FILE_SIZES_H
#define VORN_PLATFORM_FILE_SIZES_H

#include <cstdint>
#include <cstdio>

#include "platform/files.h"

namespace vorn {

// The size of the regular file open as `file` or `stream`; 0 when it is
// not a regular file (a pipe, a terminal) or the system does not say.
uint64_t sizeOfFile(FileHandle file);
uint64_t sizeOfStream(std::FILE* stream);

}  // namespace vorn

#endif
