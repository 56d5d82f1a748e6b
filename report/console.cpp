#include "report/console.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/interrupts.h"
#include "platform/streams.h"
#include "platform/terminal_signals.h"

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
  bool quiet;              // verbose lines are left out
  uint32_t statusColumns;  // columns the status line covers; 0 when none is shown
};

Console console;
uint64_t losses;
int outputFailure;  // errno of the first failed write of output
// Whether standard error may stand inside a line now, for an interrupt's
// line: while text goes out (the C library may write a block in several
// calls), and after a block that ended inside a line (a full buffer).
volatile sig_atomic_t insideLine = 0;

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
  if (count == 0) return;
  insideLine = 1;
  std::fwrite(bytes, 1, count, stderr);
  insideLine = bytes[count - 1] != '\n';
}

void writeBlanks(uint32_t count) {
  static const char kBlanks[] = "                                                                ";
  for (uint32_t n; count > 0; count -= n) {
    n = count < sizeof kBlanks - 1 ? count : static_cast<uint32_t>(sizeof kBlanks - 1);
    writeOut(kBlanks, n);
  }
}

// The interrupt handler blanks as many columns as the console would.
void setStatusColumns(uint32_t columns) {
  console.statusColumns = columns;
  setColumnsToClear(columns);
}

// Blanks the status line and puts the cursor back at its start, where the
// next line is written. Spaces rather than an erase sequence: every
// console takes them, the older Windows ones too.
void clearStatusLine() {
  if (console.statusColumns == 0) return;
  writeOut("\r", 1);
  writeBlanks(console.statusColumns);
  writeOut("\r", 1);
  setStatusColumns(0);
}

// Room for a line: every path in it is at most 4095 bytes.
constexpr size_t kLineSize = 1 << 15;
char line[kLineSize];

void put(const char* bytes, size_t count) {
  while (count > 0) {
    if (console.used == kConsoleBufferSize) flushConsole();
    size_t room = kConsoleBufferSize - console.used;
    size_t n = count < room ? count : room;
    std::memcpy(console.buffer + console.used, bytes, n);
    console.used += n;
    bytes += n;
    count -= n;
  }
}

bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// A control character's escape: \n, \t, \r or \ooo.
size_t escape(unsigned char c, char* out) {
  out[0] = '\\';
  if (c == '\n' || c == '\t' || c == '\r') {
    out[1] = c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
    return 2;
  }
  out[1] = static_cast<char>('0' + (c >> 6));
  out[2] = static_cast<char>('0' + ((c >> 3) & 7));
  out[3] = static_cast<char>('0' + (c & 7));
  return 4;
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
  if (length > 0 && line[length - 1] == '\n') --length;
  put(prefix, std::strlen(prefix));
  // Runs of plain bytes go in whole; only control characters one by one.
  size_t runStart = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (!isControl(c)) continue;
    put(line + runStart, i - runStart);
    char code[4];
    put(code, escape(c, code));
    runStart = i + 1;
  }
  put(line + runStart, length - runStart);
  put("\n", 1);
}

void printMessage(const char* format, std::va_list args) {
  addLine("vorn: ", format, args);
  flushConsole();
}

}  // namespace

void printVerbose(const char* format, ...) {
  if (console.quiet) return;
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

// A reader that went away wants no more: nothing more is worth doing.
void outputFailed() {
  if (writeFoundReaderGone()) {
    flushConsole();
    endForClosedOutput();
  }
  if (outputFailure == 0) outputFailure = errno != 0 ? errno : EIO;
}

void printOutput(const char* bytes, size_t count) {
  if (std::fwrite(bytes, 1, count, stdout) != count) outputFailed();
}

int finishOutput() {
  if (std::fflush(stdout) != 0) outputFailed();
  if (std::ferror(stdout) && outputFailure == 0) outputFailure = EIO;
  return outputFailure;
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

void writeMessageNow(const char* text) {
  static char out[1024];
  size_t n = 0;
  if (insideLine && console.statusColumns == 0) out[n++] = '\n';
  uint32_t columns = console.statusColumns;
  if (columns > 0) {
    if (columns > sizeof out / 2) columns = sizeof out / 2;
    out[n++] = '\r';
    for (uint32_t k = 0; k < columns; ++k) out[n++] = ' ';
    out[n++] = '\r';
  }
  static const char kPrefix[] = "vorn: ";
  std::memcpy(out + n, kPrefix, sizeof kPrefix - 1);
  n += sizeof kPrefix - 1;
  size_t length = std::strlen(text);
  if (length > sizeof out - n - 1) length = sizeof out - n - 1;
  std::memcpy(out + n, text, length);
  n += length;
  out[n++] = '\n';
  writeErrorNow(out, n);
}

void flushConsole() {
  clearStatusLine();
  writeOut(console.buffer, console.used);
  console.used = 0;
  std::fflush(stderr);
}

void leaveOutVerboseLines() {
  console.quiet = true;
}

bool statusLineShown() {
  return console.statusColumns > 0;
}

void showStatusLine(const char* text, size_t length, uint32_t columns) {
  start();
  writeOut("\r", 1);
  writeOut(text, length);
  // What a longer line before left standing is blanked.
  if (columns < console.statusColumns)
    writeBlanks(console.statusColumns - columns);
  else
    setStatusColumns(columns);
  std::fflush(stderr);
}

void fitStatusLine(uint32_t columns) {
  // The last column would make some terminals wrap.
  uint32_t room = columns > 0 ? columns - 1 : 0;
  if (console.statusColumns > room) setStatusColumns(room);
}

uint64_t lossCount() {
  return losses;
}

void resetLosses() {
  losses = 0;
}

}  // namespace vorn
