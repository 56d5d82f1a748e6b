// Reading the archive in whole blocks.
#ifndef VORN_EXTRACT_BLOCK_READER_H
#define VORN_EXTRACT_BLOCK_READER_H

#include <cstdint>
#include <cstdio>

namespace vorn {

// Fills `buffer` (kBlockSize bytes) from `archive` until it is full or a
// read returns nothing, so a pipe delivers whole blocks like a file.
// Returns the bytes read; fewer than kBlockSize means the archive ended
// (or a read failed, which `readFailed` tells).
uint32_t readBlock(std::FILE* archive, uint8_t* buffer);

}  // namespace vorn

#endif
