// Exit codes of the program.
#ifndef VORN_APP_EXIT_CODES_H
#define VORN_APP_EXIT_CODES_H

namespace vorn {

constexpr int kExitOk = 0;     // the operation ran to its end and nothing was lost
constexpr int kExitUsage = 1;  // too few arguments (or a Windows start-up failure)
// The archive named on the command line cannot be opened or used (a
// terminal), or the command line is refused before it is opened.
constexpr int kExitCannotOpen = 2;
constexpr int kExitBadArchive = 3;  // not an archive, or a method without extraction
// The operation ran to its end (or had to stop), but something was lost,
// skipped or refused; every case was reported with a "vorn: " line.
constexpr int kExitIncomplete = 4;

// The exit code of a command that read the archive `archiveName` to the
// result `result` (an ExtractionResult), after printing what the result
// calls for: the fixed messages, or the reason the archive cannot be read.
enum class ExtractionResult;
int exitCodeOfReading(ExtractionResult result, const char* archiveName);

}  // namespace vorn

#endif
