#include "report/progress.h"

#include <chrono>
#include <cstring>

#include "platform/standard_streams.h"
#include "platform/terminal_signals.h"
#include "report/console.h"
#include "report/status_line.h"

namespace vorn {

namespace {

using Clock = std::chrono::steady_clock;

// A quick command shows no status line at all.
constexpr std::chrono::milliseconds kFirstDraw(500);
constexpr std::chrono::milliseconds kRedraw(200);
constexpr std::chrono::milliseconds kFlushEvery(500);
// The end of the current entry's path that is kept: as much as the widest
// status line can show.
constexpr size_t kPathTailSize = 2 * kMaxStatusColumns;

struct Progress {
  bool started;
  bool statusLine;  // standard error is a terminal
  bool creation;
  uint32_t columns;
  uint64_t entries;
  uint64_t bytes;
  uint64_t written;
  uint64_t archiveSize;
  uint64_t fileDone;
  uint64_t fileSize;
  uint64_t streams;
  char path[kPathTailSize + 1];
  bool pathCut;
  uint32_t callsSinceClock;
  uint64_t bytesSinceClock;
  Clock::time_point nextDraw;
  Clock::time_point nextFlush;
};

Progress progress;
char statusText[kStatusLineRoom];
char shownText[kStatusLineRoom];  // on the terminal now, if anything is

uint32_t columnsToUse(uint32_t columns) {
  return columns < kMaxStatusColumns ? columns : kMaxStatusColumns;
}

void draw() {
  if (terminalSizeMayHaveChanged()) {
    uint32_t columns = standardErrorColumns();
    if (columns > 0 && columnsToUse(columns) != progress.columns) {
      progress.columns = columnsToUse(columns);
      fitStatusLine(progress.columns);
    }
  }
  StatusFigures figures{progress.creation,    progress.entries, progress.bytes,   progress.written,
                        progress.archiveSize, progress.path,    progress.pathCut, progress.fileDone,
                        progress.fileSize,    progress.streams};
  uint32_t width;
  size_t length = composeStatusLine(figures, progress.columns, statusText, &width);
  if (length == 0) return;
  // The same line again would only be traffic (on a slow link, say); a
  // cleared one is drawn again.
  if (statusLineShown() && std::strcmp(statusText, shownText) == 0) return;
  std::memcpy(shownText, statusText, length + 1);
  showStatusLine(statusText, length, width);
}

void tick() {
  if (!progress.started) return;
  if (++progress.callsSinceClock < kCallsPerClockRead &&
      progress.bytesSinceClock < kBytesPerClockRead)
    return;
  progress.callsSinceClock = 0;
  progress.bytesSinceClock = 0;
  Clock::time_point now = Clock::now();
  if (progress.statusLine) {
    if (now < progress.nextDraw) return;
    progress.nextDraw = now + kRedraw;
    draw();
  } else if (now >= progress.nextFlush) {
    progress.nextFlush = now + kFlushEvery;
    flushConsole();
  }
}

void count(size_t bytes) {
  progress.bytes += bytes;
  progress.bytesSinceClock += bytes;
}

void startProgress(bool creation, uint64_t archiveSize) {
  progress = Progress{};
  progress.started = true;
  progress.creation = creation;
  uint32_t columns = standardErrorColumns();
  progress.columns = columnsToUse(columns);
  progress.statusLine = columns > 0;
  if (progress.statusLine) watchTerminalSignals();
  progress.archiveSize = archiveSize;
  Clock::time_point now = Clock::now();
  progress.nextDraw = now + kFirstDraw;
  progress.nextFlush = now + kFlushEvery;
}

}  // namespace

void startCreationProgress() {
  startProgress(true, 0);
}

void startExtractionProgress(uint64_t archiveSize) {
  startProgress(false, archiveSize);
}

void progressEntry(const char* path) {
  ++progress.entries;
  progress.fileDone = 0;
  progress.fileSize = 0;
  if (progress.statusLine) {
    size_t length = std::strlen(path);
    progress.pathCut = length > kPathTailSize;
    const char* tail = progress.pathCut ? path + length - kPathTailSize : path;
    // Never from the middle of a character.
    while (progress.pathCut && (static_cast<unsigned char>(*tail) & 0xC0) == 0x80) ++tail;
    std::memcpy(progress.path, tail, length - static_cast<size_t>(tail - path) + 1);
  }
  tick();
}

void progressRead(uint64_t fileSize, size_t bytes) {
  progress.fileDone += bytes;
  progress.fileSize = fileSize;
  count(bytes);
  tick();
}

void progressWritten(size_t bytes) {
  progress.written += bytes;
  progress.bytesSinceClock = kBytesPerClockRead;
  tick();
}

void progressStream() {
  ++progress.streams;
  tick();
}

void progressBeforeArchiveRead() {
  // A pipe's writer may keep the read waiting: what is collected goes out
  // first, so that a log never lags behind the work done.
  if (progress.started && !progress.statusLine) flushConsole();
}

void progressArchiveRead(size_t bytes) {
  count(bytes);
  tick();
}

}  // namespace vorn
