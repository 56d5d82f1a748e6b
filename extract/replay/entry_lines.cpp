#include "extract/replay/entry_lines.h"

#include <cinttypes>
#include <cstdio>

namespace vorn {

size_t escapePath(const char* path, char* out) {
  char* at = out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
    unsigned char c = *p;
    if (c == '\\') {
      *at++ = '\\';
      *at++ = '\\';
    } else if (c == '\n') {
      *at++ = '\\';
      *at++ = 'n';
    } else if (c == '\t') {
      *at++ = '\\';
      *at++ = 't';
    } else if (c < 0x20 || c == 0x7F) {
      // Five bytes hold the backslash, three octal digits and a NUL that the next character
      // overwrites: 0x1B becomes \033 and moves at on by 4.
      at += std::snprintf(at, 5, "\\%03o", c);
    } else {
      *at++ = static_cast<char>(c);
    }
  }
  *at = '\0';
  return static_cast<size_t>(at - out);
}

size_t fileLine(char* out, uint64_t size, const char* path) {
  int n = std::snprintf(out, kEntryLineSize, "%12" PRIu64 " ", size);
  size_t length = static_cast<size_t>(n) + escapePath(path, out + n);
  out[length++] = '\n';
  return length;
}

size_t directoryLine(char* out, const char* path) {
  int n = std::snprintf(out, kEntryLineSize, "%12s ", "");
  size_t length = static_cast<size_t>(n) + escapePath(path, out + n);
  out[length++] = '/';
  out[length++] = '\n';
  return length;
}

size_t totalsLine(char* out, uint64_t directories, uint64_t files, uint64_t bytes) {
  int n = std::snprintf(out, kEntryLineSize, "%" PRIu64 " %s, %" PRIu64 " %s, %" PRIu64 " %s\n",
                        directories, directories == 1 ? "directory" : "directories", files,
                        files == 1 ? "file" : "files", bytes, bytes == 1 ? "byte" : "bytes");
  return static_cast<size_t>(n);
}

}  // namespace vorn
