/*
 * Formats each message straight to standard error and counts it in one unsynchronised static,
 * which starts at zero and grows until reset.
 */
#include "extract/problem_report.h"

#include <cstdarg>
#include <cstdio>

namespace vorn {

static uint32_t problems;

void reportProblem(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("vorn: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  ++problems;
}

uint32_t problemCount() {
  return problems;
}

void resetProblems() {
  problems = 0;
}

}  // namespace vorn
