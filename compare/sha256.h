// SHA-256 (FIPS 180-4), for comparing a stream that cannot be read twice
// with a file: a digest taken as the stream passes stands for its bytes.
//
// What callers may rely on: `update` any number of times with any lengths,
// then `finish` once; the digest is the standard one of all the bytes
// given, on every build. No allocation.
#ifndef VORN_COMPARE_SHA256_H
#define VORN_COMPARE_SHA256_H

#include <cstddef>
#include <cstdint>

namespace vorn {

constexpr size_t kDigestSize = 32;

class Sha256 {
 public:
  // `portableOnly`: never the processor's own instructions (the tests
  // check both ways give the same).
  explicit Sha256(bool portableOnly = false) : portableOnly_(portableOnly) { reset(); }
  void reset();
  void update(const uint8_t* bytes, size_t count);
  void finish(uint8_t digest[kDigestSize]);

 private:
  void compress(const uint8_t block[64]);
  void compressBlocks(const uint8_t* blocks, size_t count);

  uint32_t state_[8];
  uint64_t length_;  // bytes given so far
  uint8_t block_[64];
  size_t used_;  // bytes of block_ filled
  bool portableOnly_;
};

}  // namespace vorn

#endif
