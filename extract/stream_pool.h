// Where the data streams of an extraction wait for their records. The
// listing follows all the data, so a stream's final name is not known
// while it is decoded. A small stream waits in memory, and once that is
// full in a scratch file of this run's own (nameless where the system
// allows, gone when the run ends), and is written straight to its final
// path when its record is replayed: that saves a temporary file and a
// rename for each. A stream larger than its share goes to a temporary file
// of its own (temp_files.h) and is renamed, as its data is worth more than
// the rename.
//
// What callers may rely on:
//  - Memory: `bytes`, `capacity` and `used`; `room` is what the next
//    stream may fill there.
//  - Spill: bytes are appended through `staging` (kBlockSize bytes,
//    `staged` of them in use) and reach the scratch file with
//    `flushStaging`; `spillEnd` is the offset the next byte gets. Data at
//    `lostFrom` and after was not kept (a write failed).
#ifndef VORN_EXTRACT_STREAM_POOL_H
#define VORN_EXTRACT_STREAM_POOL_H

#include <cstdint>

#include "coro/window_ops.h"
#include "platform/files.h"

namespace vorn {

struct TempFiles;

struct PoolSettings {
  uint32_t capacity;  // bytes of memory; 0 keeps every stream in a file
  uint32_t share;     // bytes one stream may take in memory or scratch file
};

// Chosen by measurement: extracting a copy of /usr/include or 50,000 small
// files took the same time with 0, 2, 8 or 64 MiB of memory (the scratch
// file lives in the page cache as well), so the memory only spares small
// archives the scratch file's writes and is kept at 16 MiB. A stream of
// 1 MiB costs far more to write than its rename, so larger ones gain
// nothing by waiting.
constexpr PoolSettings kDefaultPool = {16u << 20, 1u << 20};
// The largest share a setting may give.
constexpr uint32_t kMaxShare = 1u << 30;

struct StreamPool {
  uint8_t* bytes;
  uint32_t capacity;
  uint32_t share;
  uint32_t used;

  TempFiles* temps;
  FileHandle spill = kNoFile;  // the scratch file, once it is needed
  bool spillRefused;           // none could be made, or a write to it failed
  uint64_t spilled;            // bytes written to it
  uint64_t lostFrom;           // the first offset whose byte was not kept
  uint32_t staged;
  uint8_t staging[kBlockSize];
  uint8_t readBlock[kBlockSize];  // read back from the scratch file
  uint64_t readStart;
  uint32_t readLength;

  // The memory is taken at once but only touched as streams fill it. With
  // no memory to be had, every stream goes to the scratch file or a file
  // of its own.
  void setUp(const PoolSettings& settings, TempFiles* tempFiles);
  void release();
  uint32_t room() const;

  // Makes the scratch file on first use; false (reported) when none can
  // be had.
  bool spillReady(const char* base);
  uint64_t spillEnd() const { return spilled + staged; }
  // False (reported, and the staged bytes are not kept) when the write fails.
  bool flushStaging(const char* base);
  bool intact(uint64_t offset, uint32_t size) const { return offset + size <= lostFrom; }
  // Writes `size` bytes from `offset` of the scratch file (or of what is
  // still staged) to `out`; false when a read or the write fails.
  bool copySpilled(uint64_t offset, uint32_t size, FileHandle out);
};

}  // namespace vorn

#endif
