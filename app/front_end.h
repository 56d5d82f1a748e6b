// The program's entry logic: command word, archive stream, one operation,
// exit code. `argv` is UTF-8 on both builds.
#ifndef VORN_APP_FRONT_END_H
#define VORN_APP_FRONT_END_H

#include <cstdint>
#include <vector>

#include "extract/extraction.h"
#include "select/path_pattern.h"

namespace vorn {

struct Command {
  const char* word;  // the command word
  bool extract;
  bool compare;   // vorn-list ARCHIVE DIR: the archive compared with a tree
  int32_t level;  // 0 stores; anything else is a zstd level
  const char* archiveName;
  const char* directory;  // source (create), base (extract) or the tree compared
  int firstOption;        // index in argv of the first argument after the directory
  PatternSet excludes;    // --exclude=PATTERN, in their order
  // Extract: the PATH arguments, the entries to extract (none: all).
  std::vector<const char*> paths;
};

// Reads the command word and arguments; false when there are too few.
bool parseCommand(int argc, char** argv, Command* command);

// The zstd level from the text after the command word's first character,
// converted like strtol in base 10 and held in 32 bits.
int32_t convertLevel(const char* text);

// `pool` bounds the memory extraction keeps pending streams in; the
// program passes the default, tests other sizes.
int runFrontEnd(int argc, char** argv, const PoolSettings& pool = kDefaultPool);

}  // namespace vorn

#endif
