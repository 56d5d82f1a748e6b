// How many threads each of the program's pools has, all derived from one
// setting (VORN_THREADS, read by the front end): the compressor's workers,
// creation's readers and extraction's writers. Both commands take their
// counts from here.
//
// What callers may rely on:
//  - One thread (`threads` 1) is the program's own work on the main thread
//    plus one compression worker: no readers, no writers.
//  - From 2 on: `threads` compression workers (the compressor may use
//    fewer at its high levels, to bound its memory), twice `threads`
//    readers and `threads` writers, readers and writers at most
//    kMaxPoolThreads each.
//  - No count changes an archive's bytes or what the program prints.
#ifndef VORN_PLATFORM_THREAD_COUNTS_H
#define VORN_PLATFORM_THREAD_COUNTS_H

#include <cstdint>

namespace vorn {

constexpr int32_t kMaxPoolThreads = 16;

struct ThreadCounts {
  int32_t workers;  // libzstd's compression threads (at least 1)
  int32_t readers;  // creation: threads reading files ahead of the scanner
  int32_t writers;  // extraction: threads placing files
};

// The program's own work on one thread and one compression worker.
constexpr ThreadCounts kOneThread = {1, 0, 0};

// `threads` is the setting, at least 1.
ThreadCounts threadCountsFor(int32_t threads);

}  // namespace vorn

#endif
