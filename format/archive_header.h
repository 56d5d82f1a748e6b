// The first bytes of an archive, the signature and the method byte: the
// one reader and the one writer of them. Both work on the archive's first
// block in memory, since the archive is read and written in whole blocks.
#ifndef VORN_FORMAT_ARCHIVE_HEADER_H
#define VORN_FORMAT_ARCHIVE_HEADER_H

#include <cstddef>
#include <cstdint>

#include "format/archive_format.h"

namespace vorn {

constexpr uint32_t kHeaderSize = kSignatureSize + 1;

struct HeaderCheck {
  enum Result {
    kSignatureMismatch,   // the first 7 bytes are not the signature's
    kEndsAfterSignature,  // no method byte follows the signature
    kMethodRead,          // `method` holds the method byte; the data follow at kHeaderSize
  };
  Result outcome;
  uint8_t method;
};

// Checks the first `size` bytes of an archive: only the first 7 signature
// bytes are compared (the eighth need not even be there), then the method
// byte is taken.
HeaderCheck checkArchiveHeader(const uint8_t* bytes, size_t size);

// Puts the 8 signature bytes and `method` at `block` (kHeaderSize bytes).
void putArchiveHeader(uint8_t* block, uint8_t method);

}  // namespace vorn

#endif
