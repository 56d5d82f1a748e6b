// Test-only: listing records as the listing writer stores them, for tests
// that feed a replay.
#ifndef VORN_EXTRACT_REPLAY_LISTING_TEST_UTIL_H
#define VORN_EXTRACT_REPLAY_LISTING_TEST_UTIL_H

#include <cstdint>
#include <string>

#include "coro/stage_driver_test_util.h"

namespace vorn {
namespace testing {

// Appends one record: the parent's number as a varint, the type, the name
// and its NUL.
inline void addRecord(Bytes* out, uint32_t parent, char type, const std::string& name) {
  do {
    uint8_t group = parent & 127;
    parent >>= 7;
    out->push_back(parent ? group | 128 : group);
  } while (parent);
  out->push_back(static_cast<uint8_t>(type));
  out->insert(out->end(), name.begin(), name.end());
  out->push_back(0);
}

}  // namespace testing
}  // namespace vorn

#endif
