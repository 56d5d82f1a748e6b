/*
 * Formats messages into one static buffer and hands them to virtual hooks, which the console
 * reporter forwards to the console functions.
 */
#include "report/reporter.h"

#include <cstdarg>
#include <cstdio>

#include "report/console.h"

namespace vorn {

namespace {

char text[kReportSize];

// A longer text keeps its first 32767 bytes, the last one being for the NUL.
const char* formatted(const char* format, std::va_list args) {
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

}  // namespace

void Reporter::loss(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  lossLine(formatted(format, args));
  va_end(args);
}

// `loss` ends here too, so both ways count once, before the hook runs.
void Reporter::lossLine(const char* text) {
  ++losses_;
  lossText(text);
}

void Reporter::note(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  noteText(formatted(format, args));
  va_end(args);
}

void Reporter::line(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  lineText(formatted(format, args));
  va_end(args);
}

void ConsoleReporter::output(const char* bytes, size_t count) {
  printOutput(bytes, count);
}

// The "%s" keeps a "%" in the finished text from being read as a conversion.
void ConsoleReporter::lossText(const char* message) {
  reportLoss("%s", message);
}

void ConsoleReporter::noteText(const char* message) {
  reportNote("%s", message);
}

void ConsoleReporter::lineText(const char* line) {
  printVerbose("%s", line);
}

}  // namespace vorn
