// The text of the status line (report/progress.h): the figures of the
// work so far, fitted to the terminal's width.
#ifndef VORN_REPORT_STATUS_LINE_H
#define VORN_REPORT_STATUS_LINE_H

#include <cstddef>
#include <cstdint>

namespace vorn {

// The figures a status line shows.
struct StatusFigures {
  bool creation;  // else an extraction
  uint64_t entries;
  uint64_t bytes;        // read so far
  uint64_t written;      // creation: bytes of the archive written so far
  uint64_t archiveSize;  // extraction: 0 when not known
  const char* path;      // the current entry, or ""
  bool pathCut;          // `path` is only the end of the entry's path
  uint64_t fileDone;     // bytes of the current file read so far
  uint64_t fileSize;     // 0: not known
  uint64_t streams;      // extraction: files whose data has been read whole
};

// The widest status line drawn; wider terminals get this many columns.
constexpr uint32_t kMaxStatusColumns = 240;
// Room `composeStatusLine` needs: a column may take up to two bytes.
constexpr size_t kStatusLineRoom = 2 * kMaxStatusColumns + 1;

// The count leads the line: the entries done, or, on an extraction that
// has done none yet (its data phase, before the listing names anything),
// the files whose data has been read ("data of 12 files").
//
// Writes the status line for `figures` to `out`, narrower than `columns`
// (so that the terminal never wraps it), NUL-terminated; returns its length
// in bytes and sets `width` to the columns it takes at most. The path loses
// its start (shown as "...") when it does not fit, and every control
// character or byte that is not UTF-8 in it is shown as "?"; a character
// beyond ASCII is counted as two columns.
size_t composeStatusLine(const StatusFigures& figures, uint32_t columns, char* out,
                         uint32_t* width);

}  // namespace vorn

#endif
