// The reason of a failed system call, kept for `lastErrorText`. A Win32
// error code becomes the errno value of the same meaning where the C
// runtime has one (so that the texts match the Linux build's); any other
// code is kept in errno as it is, above every errno value, and
// `lastErrorText` gives the system's own text for it.
#ifndef VORN_PLATFORM_WINDOWS_WINDOWS_ERRORS_H
#define VORN_PLATFORM_WINDOWS_WINDOWS_ERRORS_H

#include <cstdint>

namespace vorn {

// Records `code` (a GetLastError value) as the reason of the latest failure.
void noteSystemError(uint32_t code);
// Records GetLastError().
void noteLastSystemError();
// Records that a link or junction was met where none may be followed.
void noteLinkRefused();

// The errno value that stands for `code`, or 0 when the C runtime has none.
int errnoForSystemError(uint32_t code);

}  // namespace vorn

#endif
