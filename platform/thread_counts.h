// How many threads each of the program's pools has, all derived from one
// setting (VORN_THREADS, read by the front end: the processors to use):
// the compressor's workers, creation's readers and its archive writer,
// and extraction's writers. Both commands take their counts from here.
//
// What callers may rely on:
//  - One thread (`threads` 1) is the program's own work on the main thread
//    plus one compression worker: no readers, no writers, the archive
//    written by the main thread.
//  - From 2 on: `threads` compression workers (the compressor takes fewer
//    above level 9, so that their memory stays within `workersMemory`),
//    `threads` readers but at most kMostReaders, `threads` extraction
//    writers but at most kMostWriters, and one thread that writes the
//    archive of a creation.
//  - `workersMemory` is an eighth of the machine's physical memory (at
//    most kMostWorkersMemory32 in a 32-bit process, whose address space is
//    smaller than the machine); kUnknownMachineWorkersMemory when the
//    machine's memory is not known.
//  - No count changes an archive's bytes or what the program prints.
#ifndef VORN_PLATFORM_THREAD_COUNTS_H
#define VORN_PLATFORM_THREAD_COUNTS_H

#include <cstdint>

namespace vorn {

// Readers wait on the disk and the kernel more than on a processor; past
// four they ran faster only on a machine loaded by other work, where more
// threads get more of its time, and cost processor time
// (docs/performance.md).
constexpr int32_t kMostReaders = 4;
// Extraction's writers: creating files on one file system stops scaling
// at about eight (docs/performance.md).
constexpr int32_t kMostWriters = 8;
// What the pools' arrays are sized for.
constexpr int32_t kMaxPoolThreads = 16;

constexpr uint64_t kUnknownMachineWorkersMemory = uint64_t{192} << 20;
constexpr uint64_t kMostWorkersMemory32 = uint64_t{512} << 20;

struct ThreadCounts {
  int32_t workers;         // libzstd's compression threads (at least 1)
  int32_t readers;         // creation: threads reading files ahead of the scanner
  int32_t writers;         // extraction: threads placing files
  bool archiveWriter;      // creation: the archive's blocks written on a thread of their own
  uint64_t workersMemory;  // bytes the workers may hold together above level 9
};

// The program's own work on one thread and one compression worker.
constexpr ThreadCounts kOneThread = {1, 0, 0, false, kUnknownMachineWorkersMemory};

// `threads` is the setting, at least 1; `physicalMemory` the machine's
// (physicalMemoryBytes, 0 when unknown).
ThreadCounts threadCountsFor(int32_t threads, uint64_t physicalMemory);

}  // namespace vorn

#endif
