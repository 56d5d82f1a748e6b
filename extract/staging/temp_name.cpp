/*
 * Writes temporary names and recognises them again. `tempName` produces the text, also for
 * `TempPath`, which keeps the base in its buffer and rewrites only the tail. `looksLikeTempName`
 * reads the digits back, and shares with `sameNameAs` the folding of ASCII case and of trailing
 * dots and spaces.
 */
#include "extract/staging/temp_name.h"

#include <cstring>

namespace vorn {

void tempName(char* out, uint32_t number) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::memcpy(out, "temp.", 5);
  // Fills the digits from the last to the first, four bits at a time: 255 gives F, F and then six
  // zeros, so "temp.000000FF".
  for (int k = 7; k >= 0; --k, number >>= 4) out[5 + k] = kDigits[number & 15];
  out[kTempNameLength] = '\0';
}

void TempPath::setBase(const char* base) {
  baseLength_ = static_cast<uint32_t>(std::strlen(base));
  std::memcpy(text_, base, baseLength_ + 1);
}

// Needs `setBase` first, as the slash and the name go in at `baseLength_`.
const char* TempPath::of(uint32_t number) {
  text_[baseLength_] = '/';
  tempName(text_ + baseLength_ + 1, number);
  return text_;
}

static char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Length of `name` without the trailing dots and spaces.
static size_t significantLength(const char* name) {
  size_t n = std::strlen(name);
  while (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ')) --n;
  return n;
}

bool sameNameAs(const char* name, const char* stored) {
  size_t n = significantLength(name);
  if (n != std::strlen(stored)) return false;
  for (size_t i = 0; i < n; ++i) {
    if (lowerAscii(name[i]) != lowerAscii(stored[i])) return false;
  }
  return true;
}

bool looksLikeTempName(const char* name, uint32_t* number, NameFolding folding) {
  const bool folded = folding == NameFolding::kFolded;
  size_t length = folded ? significantLength(name) : std::strlen(name);
  if (length != kTempNameLength) return false;
  static const char kPrefix[] = "temp.";
  for (size_t i = 0; i < 5; ++i) {
    if ((folded ? lowerAscii(name[i]) : name[i]) != kPrefix[i]) return false;
  }
  uint32_t value = 0;
  for (size_t i = 5; i < kTempNameLength; ++i) {
    // The digits tempName writes are upper case.
    if (!folded && name[i] >= 'a' && name[i] <= 'f') return false;
    char c = lowerAscii(name[i]);
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<uint32_t>(c - 'a' + 10);
    else
      return false;
    // Eight digits of four bits fill `value` exactly, so it cannot overflow. The digits 1F give 1,
    // then 1 * 16 + 15 = 31.
    value = value * 16 + digit;
  }
  *number = value;
  return true;
}

}  // namespace vorn
