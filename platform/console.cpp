#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace vorn {

namespace {

// Verbose lines are collected here and written in large blocks (one line
// at a time when standard error is a terminal, so a person watching sees
// each entry as it is done). Messages are written at once, after whatever
// is collected, so the order of all lines is kept.
constexpr size_t kConsoleBufferSize = 1 << 16;

struct Console {
  char buffer[kConsoleBufferSize];
  size_t used;
  bool started;
  bool lineByLine;
};

Console console;
uint64_t losses;

void flushAtExit() {
  flushConsole();
}

void start() {
  if (console.started) return;
  console.started = true;
  console.lineByLine = standardErrorIsTerminal();
  std::atexit(flushAtExit);
}

void writeOut(const char* bytes, size_t count) {
  if (count > 0) std::fwrite(bytes, 1, count, stderr);
}

// Formats into the buffer; a text that does not fit even an empty buffer
// is written on its own.
void append(const char* format, std::va_list args) {
  start();
  std::va_list again;
  va_copy(again, args);
  size_t room = kConsoleBufferSize - console.used;
  int n = std::vsnprintf(console.buffer + console.used, room, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) >= room) {
    flushConsole();
    if (static_cast<size_t>(n) < kConsoleBufferSize) {
      std::vsnprintf(console.buffer, kConsoleBufferSize, format, again);
      console.used = static_cast<size_t>(n);
    } else {
      std::vfprintf(stderr, format, again);
    }
  } else {
    console.used += static_cast<size_t>(n);
  }
  va_end(again);
}

void printMessage(const char* format, std::va_list args) {
  flushConsole();
  std::fputs("vorn: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

void printVerbose(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  append(format, args);
  va_end(args);
  if (console.lineByLine) flushConsole();
}

void printText(const char* text) {
  flushConsole();
  std::fputs(text, stderr);
}

void printOutput(const char* bytes, size_t count) {
  std::fwrite(bytes, 1, count, stdout);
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

void flushConsole() {
  writeOut(console.buffer, console.used);
  console.used = 0;
  std::fflush(stderr);
}

uint64_t lossCount() {
  return losses;
}

void resetLosses() {
  losses = 0;
}

}  // namespace vorn
