#include "format/archive_header.h"

#include <cstring>

#include "format/archive_format.h"
#include "platform/streams.h"

namespace vorn {

HeaderCheck readArchiveHeader(std::FILE* archive) {
  uint8_t signature[kSignatureSize] = {};
  size_t got = readBytes(archive, signature, kSignatureSize);
  if (got == 0 && readFailed(archive)) return HeaderCheck{HeaderCheck::kReadFailed, 0};
  if (got < kSignatureCompared ||
      std::memcmp(signature, kArchiveSignature, kSignatureCompared) != 0)
    return HeaderCheck{HeaderCheck::kSignatureMismatch, 0};
  uint8_t method = 0;
  if (readBytes(archive, &method, 1) == 0) return HeaderCheck{HeaderCheck::kEndsAfterSignature, 0};
  return HeaderCheck{HeaderCheck::kMethodRead, method};
}

Outcome writeArchiveHeader(std::FILE* archive, uint8_t method) {
  if (writeBytes(archive, kArchiveSignature, kSignatureSize) != Outcome::kDone)
    return Outcome::kFailed;
  return writeBytes(archive, &method, 1);
}

}  // namespace vorn
