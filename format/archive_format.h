// The archive's fixed bytes. Layout, front to back: the 8 signature bytes,
// one method byte, the data section (ends with 9A 19 D3 FF), the listing
// records up to the end of the archive.
#ifndef VORN_FORMAT_ARCHIVE_FORMAT_H
#define VORN_FORMAT_ARCHIVE_FORMAT_H

#include <cstdint>

namespace vorn {

// "Vorn2\n\x1A" and its terminating NUL. Readers compare the first 7 bytes.
constexpr uint8_t kArchiveSignature[8] = {0x56, 0x6F, 0x72, 0x6E, 0x32, 0x0A, 0x1A, 0x00};
constexpr uint32_t kSignatureSize = 8;
constexpr uint32_t kSignatureCompared = 7;

constexpr uint8_t kMethodStored = 'C';  // payload: the concatenated file streams
constexpr uint8_t kMethodZstd = 'Z';    // payload: one zstd frame of them

// 'Z' payloads are one zstd frame with a window of 2^kZstdWindowLog bytes;
// readers need no more memory than that, and refuse frames that ask for it.
constexpr int32_t kZstdWindowLog = 23;

constexpr uint8_t kRecordDirectory = 'D';
constexpr uint8_t kRecordFile = 'F';

// Path buffers hold this many bytes, text plus NUL.
constexpr uint32_t kPathBufferSize = 4096;
constexpr uint32_t kMaxPathLength = kPathBufferSize - 1;

// Directory nesting the walk enters and the replay keeps on its stack.
constexpr uint32_t kMaxDepth = 256;

}  // namespace vorn

#endif
