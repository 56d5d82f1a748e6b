#include "extract/stream_pool.h"

#include <new>

namespace vorn {

void StreamPool::setUp(const PoolSettings& settings) {
  used = 0;
  share = settings.share;
  capacity = settings.capacity;
  bytes = capacity ? new (std::nothrow) uint8_t[capacity] : nullptr;
  if (!bytes) capacity = 0;
}

void StreamPool::release() {
  delete[] bytes;
  bytes = nullptr;
  capacity = used = 0;
}

uint32_t StreamPool::room() const {
  uint32_t left = capacity - used;
  return left < share ? left : share;
}

}  // namespace vorn
