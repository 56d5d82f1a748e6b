// Names of the temporary files that hold each data stream during
// extraction: "temp." and eight upper-case hexadecimal digits.
#ifndef VORN_EXTRACT_STAGING_TEMP_NAME_H
#define VORN_EXTRACT_STAGING_TEMP_NAME_H

#include <cstdint>

#include "format/archive_format.h"

namespace vorn {

// Characters of a temporary name, without the NUL.
constexpr uint32_t kTempNameLength = 13;

// Writes "temp.%08X" of `number` and its NUL (kTempNameLength + 1 bytes).
// Async-signal-safe: an interrupted run names the files it removes with it.
void tempName(char* out, uint32_t number);

// The base's text followed by "/" and one temporary name: the path that
// messages and verbose lines show for a temporary file.
class TempPath {
 public:
  // `base` must be shorter than kPathBufferSize - 1 - kTempNameLength.
  void setBase(const char* base);
  // Valid until the next call.
  const char* of(uint32_t number);

 private:
  uint32_t baseLength_;
  char text_[kPathBufferSize];
};

// How the base's file system may take a name for another's: exactly as
// it is, or folded (letter case, and trailing dots and spaces dropped, as
// Windows does and a FAT or other case-insensitive file system may).
enum class NameFolding { kExact, kFolded };

// True when `name` could name the same file as a temporary name there:
// kExact, the very text tempName writes; kFolded, "temp." and eight
// hexadecimal digits, letters in either case, with any trailing dots or
// spaces. `number` gets the value of the digits.
bool looksLikeTempName(const char* name, uint32_t* number, NameFolding folding);

// Case-insensitive equality, trailing dots and spaces of `name` ignored;
// `stored` is a name this program made.
bool sameNameAs(const char* name, const char* stored);

}  // namespace vorn

#endif
