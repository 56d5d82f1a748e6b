// How far a create or extract command has come, shown while it runs.
//
// What callers may rely on:
//  - Nothing is shown before a start call; until then the calls below
//    only count.
//  - When standard error is a terminal: a status line, redrawn a few
//    times a second once the command has run for half a second, with the
//    entries so far (an extraction before its first entry: the files whose
//    data has been read), the bytes read (and, creating, written), the
//    current entry's path and a percentage where the total is known: of
//    the archive on extraction when its size is known, of the current file
//    on creation. It follows the terminal's width as it changes. The
//    console clears it before any other line, at exit, and on an interrupt
//    that ends the process (console.h).
//  - Otherwise (a pipe, a file): the verbose lines collected are written
//    out at least every half second while these calls come, and before
//    every read of the archive, which may wait for its writer.
//  - The calls are cheap: the clock is read once per kBytesPerClockRead
//    bytes or kCallsPerClockRead calls, whichever come first, and at every
//    archive block read or written. They are made on the main thread only.
#ifndef VORN_REPORT_PROGRESS_H
#define VORN_REPORT_PROGRESS_H

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace vorn {

constexpr uint32_t kCallsPerClockRead = 16;
constexpr uint64_t kBytesPerClockRead = 1 << 16;

void startCreationProgress();
// `archiveSize`: the size of the archive, or 0 when it is not known
// (standard input from a pipe).
void startExtractionProgress(uint64_t archiveSize);

// An entry's turn: creation calls it when it starts on an entry, extraction
// when it has done one. `path` is copied.
void progressEntry(const char* path);
// Creation: `count` more bytes read of the current entry's file, whose
// size was `fileSize` when it was opened.
void progressRead(uint64_t fileSize, size_t count);
// Creation: `count` more bytes of the archive written.
void progressWritten(size_t count);
// Extraction's data phase: one more file's data read whole.
void progressStream();
// Extraction: before a read of the archive, which may wait for its writer
// (what is collected goes out first, so that a log never lags behind the
// work done); then the bytes it gave.
void progressBeforeArchiveRead();
void progressArchiveRead(size_t count);

}  // namespace vorn

#endif
