/*
 * Creates a path's directories outermost first by cutting one writable copy short at each
 * separator.
 */
#include "extract/base_directories.h"

#include <cerrno>
#include <cstring>

#include "platform/directories.h"

namespace vorn {

int makeBaseDirectories(const char* base, char* copy, uint32_t capacity) {
  size_t length = std::strlen(base);
  if (length >= capacity) return ENAMETOOLONG;
  std::memcpy(copy, base, length + 1);
  int reason = 0;
  // Runs through `length` so the closing NUL triggers the base itself: C:\a\b tries C:\a, then the
  // whole.
  for (size_t j = 1; j <= length; ++j) {
    char c = copy[j];
    if ((c == '/' || c == '\\' || c == '\0') && copy[j - 1] != ':') {
      copy[j] = '\0';
      reason = makeDirectory(copy) == Outcome::kDone || errno == EEXIST ? 0 : errno;
      copy[j] = c;
    }
  }
  return reason;
}

}  // namespace vorn
