// SHA-256's compression of whole 64-byte blocks by the processor's own
// instructions, where it has them (x86's SHA extensions): several times
// faster than the portable code, for digests of whole trees.
//
// What callers may rely on: `compressSha256Blocks` either runs the
// compression over `count` blocks, updating `state` exactly as FIPS 180-4
// does with the round constants `rounds`, and returns true; or does
// nothing and returns false (no such instructions), for the caller's own
// code to do it. The answer is the same for every call of one process.
#ifndef VORN_PLATFORM_SHA256_BLOCKS_H
#define VORN_PLATFORM_SHA256_BLOCKS_H

#include <cstddef>
#include <cstdint>

namespace vorn {

bool compressSha256Blocks(uint32_t state[8], const uint8_t* blocks, size_t count,
                          const uint32_t rounds[64]);

}  // namespace vorn

#endif
