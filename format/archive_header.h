// The first bytes of an archive, the signature and the method byte: the
// one reader and the one writer of them.
#ifndef VORN_FORMAT_ARCHIVE_HEADER_H
#define VORN_FORMAT_ARCHIVE_HEADER_H

#include <cstdint>
#include <cstdio>

#include "platform/results.h"

namespace vorn {

struct HeaderCheck {
  enum Result {
    kSignatureMismatch,   // the first 7 bytes are not the signature's
    kReadFailed,          // the first read failed; errno tells why
    kEndsAfterSignature,  // no method byte follows the signature
    kMethodRead,          // `method` holds the method byte
  };
  Result outcome;
  uint8_t method;
};

// Reads the 8 signature bytes (one read; only the first 7 are compared, the
// eighth need not even be there) and then the method byte (one read). The
// stream is left right after the method byte.
HeaderCheck readArchiveHeader(std::FILE* archive);

// Writes the 8 signature bytes and `method`; kFailed (errno) when a write
// fails.
Outcome writeArchiveHeader(std::FILE* archive, uint8_t method);

}  // namespace vorn

#endif
