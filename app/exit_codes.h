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

// vorn-list ARCHIVE DIR: 0 when they match, 1 when they differ (as cmp
// and diff say it), 2 when the archive or the directory cannot be used
// (and for a refused command line or setting), 3 and 4 as for a reading.
constexpr int kExitDifferent = 1;
enum class ComparisonResult;
int exitCodeOfComparison(ComparisonResult result, const char* archiveName);

}  // namespace vorn

#endif
