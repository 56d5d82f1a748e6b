// Test-only: calls by path that the tests use to make and inspect their
// trees (the program itself reaches every name through an open directory,
// directories.h). The same names in both builds: the Windows half goes
// through the same path builder as the program's calls, so a test can
// reach what the program made at any depth.
#ifndef VORN_PLATFORM_PATH_CALLS_TEST_UTIL_H
#define VORN_PLATFORM_PATH_CALLS_TEST_UTIL_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/directories.h"
#include "platform/files.h"
#include "platform/results.h"

namespace vorn {

// Linux replaces an existing target; Windows fails then.
Outcome renameFile(const char* oldName, const char* newName);
// Files (and on Linux empty directories).
Outcome removeFile(const char* name);
// Empty directories only.
Outcome removeDirectory(const char* name);
// Whether anything (even a dangling link) stands at the path.
bool pathExists(const char* path);

// Entries that only POSIX makes without rights a test does not count on;
// kFailed on Windows, where a test skips what needs them.
// A symbolic link at `path` holding `target` as it is written.
Outcome makeLink(const char* target, const char* path);
// A FIFO at `path`.
Outcome makeFifo(const char* path);
// Takes every right away from the file at `path`; true only when that
// keeps this process from opening it (not so for root).
bool makeUnreadable(const char* path);

struct ByteRange {
  uint64_t offset;
  uint64_t length;
  bool operator==(const ByteRange& other) const {
    return offset == other.offset && length == other.length;
  }
};
// The ranges of the file at `path` that hold data, in order; the rest are
// holes. False when the system does not tell.
bool dataRangesOf(const char* path, std::vector<ByteRange>* ranges);
// The same of an open file (one without a name, too).
bool dataRangesOfFile(FileHandle file, std::vector<ByteRange>* ranges);

// A stream of streams.h, closed.
inline Outcome closeFile(std::FILE* stream) {
  return std::fclose(stream) == 0 ? Outcome::kDone : Outcome::kFailed;
}

}  // namespace vorn

#endif
