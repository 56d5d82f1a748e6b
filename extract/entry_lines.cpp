/*
 * Formats each listing line in one shared static buffer and passes it to printOutput in a single
 * call. Because the buffer is shared, the print functions must not run at the same time.
 */
#include "extract/entry_lines.h"

#include <cinttypes>
#include <cstdio>

#include "format/archive_format.h"
#include "platform/console.h"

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
      // The limit of 5 covers a backslash, three octal digits and a NUL, so byte 0x1B becomes
      // \033. The next write replaces that NUL.
      at += std::snprintf(at, 5, "\\%03o", c);
    } else {
      *at++ = static_cast<char>(c);
    }
  }
  *at = '\0';
  return static_cast<size_t>(at - out);
}

namespace {

// One line: an escaped path may be four times as long as the path.
char line[4 * kPathBufferSize + 64];

}  // namespace

void printFileLine(uint64_t size, const char* path) {
  // The prefix takes 13 bytes, or 21 for a 20-digit size, which the 64 spare bytes cover along
  // with the line ending.
  int n = std::snprintf(line, sizeof line, "%12" PRIu64 " ", size);
  size_t length = static_cast<size_t>(n) + escapePath(path, line + n);
  line[length++] = '\n';
  printOutput(line, length);
}

void printDirectoryLine(const char* path) {
  int n = std::snprintf(line, sizeof line, "%12s ", "");
  size_t length = static_cast<size_t>(n) + escapePath(path, line + n);
  line[length++] = '/';
  line[length++] = '\n';
  printOutput(line, length);
}

void printTotalsLine(uint64_t directories, uint64_t files, uint64_t bytes) {
  int n = std::snprintf(line, sizeof line,
                        "%" PRIu64 " directories, %" PRIu64 " files, %" PRIu64 " bytes\n",
                        directories, files, bytes);
  printOutput(line, static_cast<size_t>(n));
}

}  // namespace vorn
