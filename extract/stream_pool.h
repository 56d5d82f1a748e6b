// Memory for the data streams of an extraction whose records are still to
// come. The listing follows all the data, so a stream's final name is not
// known while it is decoded; a small stream waits here and is written
// straight to its final path when its record is replayed, which saves a
// temporary file and a rename for each. A stream larger than its share,
// or one that finds the pool full, goes to a temporary file instead.
#ifndef VORN_EXTRACT_STREAM_POOL_H
#define VORN_EXTRACT_STREAM_POOL_H

#include <cstdint>

namespace vorn {

struct PoolSettings {
  uint32_t capacity;  // bytes in all; 0 sends every stream to a temporary file
  uint32_t share;     // bytes one stream may take
};

// Chosen by measurement (bench/): a stream of 1 MiB costs far more to
// write than its rename, so larger ones gain nothing here and would take
// the room of many small files; 64 MiB hold a tree of 50,000 small files.
constexpr PoolSettings kDefaultPool = {64u << 20, 1u << 20};

struct StreamPool {
  uint8_t* bytes;
  uint32_t capacity;
  uint32_t share;
  uint32_t used;  // bytes held by streams

  // The memory is taken at once but only touched as streams fill it. With
  // no memory to be had the pool is empty and every stream goes to a
  // temporary file.
  void setUp(const PoolSettings& settings);
  void release();
  // Room the next stream may fill.
  uint32_t room() const;
};

}  // namespace vorn

#endif
