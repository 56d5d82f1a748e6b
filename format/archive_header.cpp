/*
 * Classifies an archive's opening bytes and writes that same layout, keeping no state between
 * calls.
 */
#include "format/archive_header.h"

#include <cstring>

namespace vorn {

HeaderCheck checkArchiveHeader(const uint8_t* bytes, size_t size) {
  // The length test comes first, so memcmp never reads past a short block.
  if (size < kSignatureCompared || std::memcmp(bytes, kArchiveSignature, kSignatureCompared) != 0)
    return HeaderCheck{HeaderCheck::kSignatureMismatch, 0};
  if (size < kHeaderSize) return HeaderCheck{HeaderCheck::kEndsAfterSignature, 0};
  return HeaderCheck{HeaderCheck::kMethodRead, bytes[kSignatureSize]};
}

void putArchiveHeader(uint8_t* block, uint8_t method) {
  std::memcpy(block, kArchiveSignature, kSignatureSize);
  block[kSignatureSize] = method;
}

}  // namespace vorn
