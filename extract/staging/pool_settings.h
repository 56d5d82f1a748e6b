// How much a run may keep of the data streams that wait for their records
// (stream_store.h): the memory, and the share of one stream.
#ifndef VORN_EXTRACT_STAGING_POOL_SETTINGS_H
#define VORN_EXTRACT_STAGING_POOL_SETTINGS_H

#include <cstdint>

namespace vorn {

struct PoolSettings {
  uint32_t capacity;  // bytes of memory; 0 keeps every stream in a file
  uint32_t share;     // bytes one stream may take in memory or scratch file
  // Tests only: every stream in a file of its own gets a name at once, as
  // where the system makes no nameless files (temp_files.h).
  bool namedOnly;
};

// Chosen by measurement: extracting a copy of /usr/include or 50,000 small
// files took the same time with 0, 2, 8 or 64 MiB of memory (the scratch
// file lives in the page cache as well), so the memory only spares small
// archives the scratch file's writes and is kept at 16 MiB. A stream of
// 1 MiB costs far more to write than its rename, so larger ones gain
// nothing by waiting.
constexpr PoolSettings kDefaultPool = {16u << 20, 1u << 20, false};
// The largest share a setting may give.
constexpr uint32_t kMaxShare = 1u << 30;

}  // namespace vorn

#endif
