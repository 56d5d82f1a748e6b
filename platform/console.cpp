#include "platform/console.h"

#include <cstdarg>
#include <cstdio>

namespace vorn {

namespace {

uint64_t losses;

void printMessage(const char* format, std::va_list args) {
  std::fputs("vorn: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

void printVerbose(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void printText(const char* text) {
  std::fputs(text, stderr);
}

void reportLoss(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  printMessage(format, args);
  va_end(args);
  ++losses;
}

void reportNote(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  printMessage(format, args);
  va_end(args);
}

uint64_t lossCount() {
  return losses;
}

void resetLosses() {
  losses = 0;
}

}  // namespace vorn
