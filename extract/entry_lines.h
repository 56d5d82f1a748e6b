// The lines that list an archive's entries on standard output: a file as
// its size in bytes right-aligned in 12 columns, a space and its path; a
// directory as 12 spaces, a space and its path with a "/" after it; then
// one totals line. Paths are relative to the archived root; a backslash
// and the control characters are shown escaped (\\, \n, \t, \ooo), so that
// every entry takes exactly one line.
#ifndef VORN_EXTRACT_ENTRY_LINES_H
#define VORN_EXTRACT_ENTRY_LINES_H

#include <cstddef>
#include <cstdint>

namespace vorn {

// Writes `path` escaped into `out` (room for 4 bytes per byte of `path`,
// and a NUL); returns the length written.
size_t escapePath(const char* path, char* out);

void printFileLine(uint64_t size, const char* path);
void printDirectoryLine(const char* path);
void printTotalsLine(uint64_t directories, uint64_t files, uint64_t bytes);

}  // namespace vorn

#endif
