/*
 * Copies a file's bytes while watching the last three for a prefix, and puts an FE before an FE or
 * FF that follows one. The fields carry across calls the recent input, a byte still owed and the
 * terminator bytes left, so code and finish can stop at any full output and resume. They have no
 * initial values, so start must run before each file; finish comes after the last code call,
 * repeated until it returns true.
 */
#include "format/stream_encoder.h"

#include <cstddef>
#include <cstring>

#include "format/terminator.h"

namespace vorn {

namespace {

constexpr uint32_t kFilePrefix =
    (uint32_t{kFilePattern} << 16) | (uint32_t{kPatternByte1} << 8) | kPatternByte2;
constexpr uint32_t kDataPrefix =
    (uint32_t{kDataStreamPattern} << 16) | (uint32_t{kPatternByte1} << 8) | kPatternByte2;
constexpr uint8_t kFileTerminator[4] = {kFilePattern, kPatternByte1, kPatternByte2, kPatternLast};

}  // namespace

void FileStreamEncoder::start(StreamCoding coding) {
  last4_ = 0;
  // With the file coding alone both comparisons in code test the same prefix, so no separate mode
  // flag is needed.
  otherPrefix_ = coding == StreamCoding::kStoredBoth ? kDataPrefix : kFilePrefix;
  owed_ = -1;
  terminatorLeft_ = sizeof kFileTerminator;
  written_ = 0;
  dataEscapes_ = 0;
}

// Runs up to and including the next D3 are copied whole: an escape is only
// ever needed right after a prefix, which ends in D3.
void FileStreamEncoder::code(const uint8_t** in, const uint8_t* inEnd, uint8_t** out,
                             uint8_t* outEnd) {
  const uint8_t* ip = *in;
  uint8_t* op = *out;
  if (owed_ >= 0 && op < outEnd) {
    *op++ = static_cast<uint8_t>(owed_);
    owed_ = -1;
  }
  while (ip < inEnd && op < outEnd) {
    const uint32_t prefix = last4_ & 0xFFFFFFu;
    if (prefix == kFilePrefix || prefix == otherPrefix_) {
      const uint8_t c = *ip++;
      // Only input bytes enter last4_; an inserted FE never counts towards a prefix.
      last4_ = (last4_ << 8) | c;
      if (c == kEscapeByte || c == kPatternLast) {
        *op++ = kEscapeByte;
        if (prefix != kFilePrefix) ++dataEscapes_;
        if (op == outEnd) {
          // The escape took the last free byte, but c has already left the input, so it must be
          // kept for the next call.
          owed_ = c;
          break;
        }
      }
      *op++ = c;
      continue;
    }
    size_t n = static_cast<size_t>(inEnd - ip);
    const size_t room = static_cast<size_t>(outEnd - op);
    if (n > room) n = room;
    const void* hit = std::memchr(ip, kPatternByte2, n);
    // The D3 is included: for 41 99 19 D3 FF, k is 4, and the next turn sees 99 19 D3 before it
    // takes the FF.
    const size_t k = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - ip) + 1 : n;
    std::memcpy(op, ip, k);
    if (k >= 4) {
      last4_ = (uint32_t{ip[k - 4]} << 24) | (uint32_t{ip[k - 3]} << 16) |
               (uint32_t{ip[k - 2]} << 8) | ip[k - 1];
    } else {
      // A short run shifts in, keeping older bytes, so a prefix split over several calls is still
      // found.
      for (size_t i = 0; i < k; ++i) last4_ = (last4_ << 8) | ip[i];
    }
    ip += k;
    op += k;
  }
  written_ += static_cast<uint64_t>(op - *out);
  *in = ip;
  *out = op;
}

bool FileStreamEncoder::finish(uint8_t** out, uint8_t* outEnd) {
  uint8_t* op = *out;
  if (owed_ >= 0 && op < outEnd) {
    *op++ = static_cast<uint8_t>(owed_);
    owed_ = -1;
  }
  // An owed byte is file data and must precede the terminator; if there was no room for it,
  // nothing is written here.
  while (owed_ < 0 && terminatorLeft_ > 0 && op < outEnd)
    *op++ = kFileTerminator[sizeof kFileTerminator - terminatorLeft_--];
  written_ += static_cast<uint64_t>(op - *out);
  *out = op;
  return owed_ < 0 && terminatorLeft_ == 0;
}

}  // namespace vorn
