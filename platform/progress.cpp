#include "platform/progress.h"

#include <chrono>
#include <cinttypes>
#include <cstring>

#include "platform/console.h"
#include "platform/file_sizes.h"
#include "platform/standard_streams.h"
#include "platform/streams.h"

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
  bool sizeAsked;  // of the current file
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

void draw() {
  StatusFigures figures{progress.creation, progress.entries,     progress.bytes,
                        progress.written,  progress.archiveSize, progress.path,
                        progress.pathCut,  progress.fileDone,    progress.fileSize};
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
  progress.columns = columns < kMaxStatusColumns ? columns : kMaxStatusColumns;
  progress.statusLine = columns > 0;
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
  progress.sizeAsked = false;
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

void progressRead(FileHandle file, size_t bytes) {
  progress.fileDone += bytes;
  // Small files are done before a line could show their share.
  if (progress.statusLine && !progress.sizeAsked && progress.fileDone > kBytesPerClockRead) {
    progress.fileSize = sizeOfFile(file);
    progress.sizeAsked = true;
  }
  count(bytes);
  tick();
}

void progressWritten(size_t bytes) {
  progress.written += bytes;
  progress.bytesSinceClock = kBytesPerClockRead;
  tick();
}

size_t readArchiveBlock(std::FILE* archive, void* block, size_t capacity) {
  // A pipe's writer may keep the read waiting: what is collected goes out
  // first, so that a log never lags behind the work done.
  if (progress.started && !progress.statusLine) flushConsole();
  size_t n = readFull(archive, block, capacity);
  count(n);
  tick();
  return n;
}

namespace {

// Bytes of the UTF-8 character that starts at `s` (with `left` bytes to
// its string's end), or 0 when no well-formed character starts there or it
// is a C1 control (U+0080 to U+009F).
size_t characterLength(const unsigned char* s, size_t left) {
  unsigned char c = s[0];
  size_t n;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    if (c == 0xC2) low = 0xA0;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (left < n || s[1] < low || s[1] > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return n;
}

// How a character of a path is shown: its bytes, or one "?" for a control
// character or a byte that starts no well-formed character.
struct Shown {
  size_t bytes;
  uint32_t columns;
  bool replaced;
};

Shown characterAt(const unsigned char* s, size_t at, size_t length) {
  unsigned char c = s[at];
  if (c < 0x80) return Shown{1, 1, c < 0x20 || c == 0x7F};
  size_t n = characterLength(s + at, length - at);
  if (n == 0) return Shown{1, 1, true};
  return Shown{n, 2, false};
}

// Copies `path` to `out` (two bytes per column of `room`, and a NUL) as it
// is shown, its start replaced by "..." when it is wider than `room`
// columns or `cut` says it is already only the end. Returns the bytes
// written; `width` gets the columns.
size_t showPath(const char* path, bool cut, uint32_t room, char* out, uint32_t* width) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(path);
  const size_t length = std::strlen(path);
  uint32_t columns = 0;
  for (size_t at = 0; at < length; at += characterAt(s, at, length).bytes)
    columns += characterAt(s, at, length).columns;
  size_t start = 0;
  const bool elided = cut || columns > room;
  if (elided) {
    constexpr uint32_t kEllipsis = 3;
    if (room <= kEllipsis) {
      out[0] = '\0';
      *width = 0;
      return 0;
    }
    for (; start < length && columns > room - kEllipsis;) {
      Shown c = characterAt(s, start, length);
      columns -= c.columns;
      start += c.bytes;
    }
  }
  char* to = out;
  if (elided) {
    std::memcpy(to, "...", 3);
    to += 3;
    columns += 3;
  }
  for (size_t at = start; at < length;) {
    Shown c = characterAt(s, at, length);
    if (c.replaced) {
      *to++ = '?';
    } else {
      std::memcpy(to, s + at, c.bytes);
      to += c.bytes;
    }
    at += c.bytes;
  }
  *to = '\0';
  *width = columns;
  return static_cast<size_t>(to - out);
}

// "123 B", "4.5 KiB", "67.8 MiB"...
int formatBytes(uint64_t bytes, char* out, size_t room) {
  if (bytes < 1024) return std::snprintf(out, room, "%" PRIu64 " B", bytes);
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  return std::snprintf(out, room, "%.1f %s", value, kUnits[unit]);
}

unsigned percentOf(uint64_t done, uint64_t total) {
  if (done >= total) return 100;
  return static_cast<unsigned>(static_cast<double>(done) * 100 / static_cast<double>(total));
}

}  // namespace

size_t composeStatusLine(const StatusFigures& figures, uint32_t columns, char* out,
                         uint32_t* width) {
  *width = 0;
  out[0] = '\0';
  if (columns > kMaxStatusColumns) columns = kMaxStatusColumns;
  if (columns < 2) return 0;
  const uint32_t room = columns - 1;  // the last column would make some terminals wrap
  char head[128];
  char bytes[32];
  formatBytes(figures.bytes, bytes, sizeof bytes);
  int n;
  if (figures.creation) {
    char written[32];
    formatBytes(figures.written, written, sizeof written);
    n = std::snprintf(head, sizeof head, "%" PRIu64 " entries, %s read, %s written",
                      figures.entries, bytes, written);
  } else if (figures.archiveSize > 0) {
    char total[32];
    formatBytes(figures.archiveSize, total, sizeof total);
    n = std::snprintf(head, sizeof head, "%" PRIu64 " entries, %s of %s read (%u%%)",
                      figures.entries, bytes, total, percentOf(figures.bytes, figures.archiveSize));
  } else {
    n = std::snprintf(head, sizeof head, "%" PRIu64 " entries, %s read", figures.entries, bytes);
  }
  size_t headLength = static_cast<size_t>(n);
  if (headLength >= room) {
    // A very narrow terminal: the figures as far as they go.
    std::memcpy(out, head, room);
    out[room] = '\0';
    *width = room;
    return room;
  }
  std::memcpy(out, head, headLength);
  size_t length = headLength;
  char tail[16] = "";
  if (figures.fileSize > 0)
    std::snprintf(tail, sizeof tail, " %u%%", percentOf(figures.fileDone, figures.fileSize));
  size_t tailLength = std::strlen(tail);
  const char kSeparator[] = ", ";
  const size_t fixed = headLength + (sizeof kSeparator - 1) + tailLength;
  // A path needs a few columns to say anything.
  constexpr uint32_t kLeastPathColumns = 8;
  if (figures.path && figures.path[0] != '\0' && fixed + kLeastPathColumns <= room) {
    std::memcpy(out + length, kSeparator, sizeof kSeparator - 1);
    length += sizeof kSeparator - 1;
    uint32_t pathColumns;
    length += showPath(figures.path, figures.pathCut, static_cast<uint32_t>(room - fixed),
                       out + length, &pathColumns);
    std::memcpy(out + length, tail, tailLength + 1);
    length += tailLength;
    *width = static_cast<uint32_t>(fixed) + pathColumns;
  } else {
    out[length] = '\0';
    *width = static_cast<uint32_t>(headLength);
  }
  return length;
}

}  // namespace vorn
