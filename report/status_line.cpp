#include "report/status_line.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vorn {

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
  char head[160];
  char count[48];
  if (!figures.creation && figures.entries == 0)
    std::snprintf(count, sizeof count, "data of %" PRIu64 " %s", figures.streams,
                  figures.streams == 1 ? "file" : "files");
  else
    std::snprintf(count, sizeof count, "%" PRIu64 " %s", figures.entries,
                  figures.entries == 1 ? "entry" : "entries");
  char bytes[32];
  formatBytes(figures.bytes, bytes, sizeof bytes);
  int n;
  if (figures.creation) {
    char written[32];
    formatBytes(figures.written, written, sizeof written);
    n = std::snprintf(head, sizeof head, "%s, %s read, %s written", count, bytes, written);
  } else if (figures.archiveSize > 0) {
    char total[32];
    formatBytes(figures.archiveSize, total, sizeof total);
    n = std::snprintf(head, sizeof head, "%s, %s of %s read (%u%%)", count, bytes, total,
                      percentOf(figures.bytes, figures.archiveSize));
  } else {
    n = std::snprintf(head, sizeof head, "%s, %s read", count, bytes);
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
