// Messages about what an extraction lost, skipped or refused. Each goes to
// standard error as one line "vorn: ...", and each one counts: an
// extraction that reported anything ends with kResultIncomplete.
#ifndef VORN_EXTRACT_PROBLEM_REPORT_H
#define VORN_EXTRACT_PROBLEM_REPORT_H

#include <cstdint>

namespace vorn {

// Prints "vorn: ", the formatted text and a line feed.
void reportProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Problems reported since the last reset.
uint32_t problemCount();
void resetProblems();

}  // namespace vorn

#endif
