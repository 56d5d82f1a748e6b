// The rules by which a file's bytes are read for the archive, the same on
// the scanner's own reads and on the threads that read ahead of it: where
// the file ends, and what counts as a change or a failure. Nothing here
// prints; the scanner reports what the state says, in its place.
//
// What callers may rely on:
//  - A file is stored as it was when it was opened: no more bytes than
//    its size then, so that a file that grows is not chased for ever; one
//    that grows or shrinks while it is read is `changed`. A size of 0 is
//    read to the end (proc reports it for files made as they are read),
//    except where the size is known to be exact (InputFile::sizeIsExact);
//    so is any size where the file system makes sizes up
//    (InputFile::sizeIsMadeUp: sys reports 4096 for a file of 23 bytes).
//    A file read to its end is never `changed`.
//  - The reads end at the size, so a file that fits one block takes one
//    read (two when its size fills the block exactly).
//  - A failed read ends the file where it failed: `failed`, with the
//    reason's errno in `failure` (a number, so that another thread can
//    hand it on). A read that would block (EAGAIN: a pseudo file fed as
//    events come) fails so too: no file is ever waited on.
//  - Every read goes through `read`, which startReading sets to the
//    system's (readInputFile, files.h); a test may put its own there.
#ifndef VORN_CREATE_FILE_READING_H
#define VORN_CREATE_FILE_READING_H

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace vorn {

// One read, as readInputFile.
using ReadCall = size_t (*)(FileHandle file, void* buffer, size_t capacity);

struct FileReading {
  FileHandle file;
  ReadCall read;
  bool ended;        // no more bytes will be read from `file`
  bool bounded;      // no more than `left` further bytes are taken
  bool sizeIsExact;  // a read that gives less than asked is the file's end
  bool changed;      // it grew or shrank while it was read
  bool failed;       // a read failed; `failure` is its errno
  int failure;
  uint64_t size;  // at the open
  uint64_t left;  // bytes of that size not read yet
};

// Starts on `file` as `openFileIn` opened it; kNoFile is a file that
// could not be opened, which has ended at once.
void startReading(FileReading* reading, FileHandle file, const InputFile& opened);
// Reads until `capacity` bytes are in `buffer` or the file has ended; the
// bytes read. 0 only once the file has ended.
uint32_t readBlock(FileReading* reading, uint8_t* buffer, uint32_t capacity);
// The bytes of the size at the open that were stored.
inline uint64_t bytesStored(const FileReading& reading) {
  return reading.size - reading.left;
}

}  // namespace vorn

#endif
