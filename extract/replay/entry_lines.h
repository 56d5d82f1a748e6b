// The text of the lines that list an archive's entries: a file as its
// size in bytes right-aligned in 12 columns, a space and its path; a
// directory as 12 spaces, a space and its path with a "/" after it; then
// one totals line. Paths are relative to the archived root; a backslash
// and the control characters are shown escaped (\\, \n, \t, \ooo), so that
// every entry takes exactly one line. Pure formatting: each call writes
// one line, its line feed included, and returns its length.
#ifndef VORN_EXTRACT_REPLAY_ENTRY_LINES_H
#define VORN_EXTRACT_REPLAY_ENTRY_LINES_H

#include <cstddef>
#include <cstdint>

#include "format/archive_format.h"

namespace vorn {

// Room for any line: an escaped path may be four times as long as the path.
constexpr size_t kEntryLineSize = 4 * kPathBufferSize + 64;

// Writes `path` escaped into `out` (room for 4 bytes per byte of `path`,
// and a NUL); returns the length written.
size_t escapePath(const char* path, char* out);

size_t fileLine(char* out, uint64_t size, const char* path);
size_t directoryLine(char* out, const char* path);
size_t totalsLine(char* out, uint64_t directories, uint64_t files, uint64_t bytes);

}  // namespace vorn

#endif
