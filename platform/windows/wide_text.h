// UTF-8 <-> UTF-16 at the Windows system boundary (code page 65001).
#ifndef VORN_PLATFORM_WINDOWS_WIDE_TEXT_H
#define VORN_PLATFORM_WINDOWS_WIDE_TEXT_H

#include <cstddef>

namespace vorn {

// Units of a wide path buffer: the classic system limit with room to spare;
// the system itself refuses paths over 260 units for these calls.
constexpr size_t kWidePathUnits = 4096;

// Converts NUL-terminated UTF-8 to UTF-16 in `out` (capacity `units`,
// NUL included). False when the text is not valid UTF-8 or does not fit.
bool toWide(const char* utf8, wchar_t* out, size_t units);

}  // namespace vorn

#endif
