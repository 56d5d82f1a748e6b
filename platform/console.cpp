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

// Room for a line: every path in it is at most 4095 bytes.
constexpr size_t kLineSize = 1 << 15;
char line[kLineSize];

void put(char c) {
  if (console.used == kConsoleBufferSize) flushConsole();
  console.buffer[console.used++] = c;
}

// Adds a formatted line to the buffer. Names come from archives and trees
// and may hold any byte: a control character among them is shown escaped,
// so that a name can never start a line of its own (and forge a message)
// or reach a terminal as a command.
void addLine(const char* prefix, const char* format, std::va_list args) {
  start();
  int n = std::vsnprintf(line, kLineSize, format, args);
  if (n < 0) return;
  size_t length = static_cast<size_t>(n) < kLineSize ? static_cast<size_t>(n) : kLineSize - 1;
  bool ended = length > 0 && line[length - 1] == '\n';
  if (ended) --length;
  for (const char* p = prefix; *p; ++p) put(*p);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c >= 0x20 && c != 0x7F) {
      put(static_cast<char>(c));
      continue;
    }
    put('\\');
    if (c == '\n') {
      put('n');
    } else if (c == '\t') {
      put('t');
    } else if (c == '\r') {
      put('r');
    } else {
      put(static_cast<char>('0' + (c >> 6)));
      put(static_cast<char>('0' + ((c >> 3) & 7)));
      put(static_cast<char>('0' + (c & 7)));
    }
  }
  put('\n');
}

void printMessage(const char* format, std::va_list args) {
  addLine("vorn: ", format, args);
  flushConsole();
}

}  // namespace

void printVerbose(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  addLine("", format, args);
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
