/*
 * Creates a directory path one level at a time, cutting a scratch copy at each separator so that
 * parents exist before their children.
 */
#include "extract/base_directories.h"

#include <cstring>

#include "platform/directories.h"

namespace vorn {

void makeBaseDirectories(const char* base, char* copy, uint32_t capacity) {
  size_t length = std::strlen(base);
  if (length >= capacity) return;
  std::memcpy(copy, base, length + 1);
  // The loop includes index length, so the closing NUL cuts the full path too.
  for (size_t j = 1; j <= length; ++j) {
    char c = copy[j];
    if ((c == '/' || c == '\\' || c == '\0') && copy[j - 1] != ':') {
      copy[j] = '\0';
      makeDirectory(copy);
      copy[j] = c;
    }
  }
}

}  // namespace vorn
