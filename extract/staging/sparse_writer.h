// Writes one file's data, front to back, leaving a hole wherever a whole
// aligned block of the file system's hole size (file_holes.h) holds only
// zeros, as `cp --sparse=auto` and `tar -S` do: a disk image or a
// preallocated file comes back taking the room it took before. Every write
// of a file's data on extraction goes through one, at final paths and in
// temporary files alike.
//
// What callers may rely on:
//  - The file is one created empty for this data and written through this
//    writer alone; it reads back exactly as the bytes handed in, however
//    they are cut.
//  - Which blocks become holes depends on the bytes only, never on their
//    cuts. Every byte outside a hole is written, zeros too, as before.
//  - `finish` comes after the last bytes: a file that ends in a hole gets
//    its length set there.
//  - Where the file cannot keep holes (a Windows volume without sparse
//    files), the zeros are written instead.
//  - kFailed (errno, lastErrorText) when a write or the length fails; the
//    caller gives the file up then. All state is the writer's own, one
//    writer a file.
#ifndef VORN_EXTRACT_STAGING_SPARSE_WRITER_H
#define VORN_EXTRACT_STAGING_SPARSE_WRITER_H

#include <cstddef>
#include <cstdint>

#include "platform/files.h"
#include "platform/results.h"

namespace vorn {

class SparseWriter {
 public:
  // The hole size is asked of the file system when the first zero block
  // comes, so that ordinary data costs no call; tests give one.
  void start(FileHandle file);
  void start(FileHandle file, uint32_t holeSize);

  Outcome write(const uint8_t* bytes, size_t count);
  Outcome finish();

  // The bytes handed in so far.
  uint64_t length() const { return end_; }

 private:
  enum class Holes : uint8_t { kNotAsked, kAllowed, kRefused };

  uint32_t holeSize();
  bool holesAllowed();
  Outcome endZeros(uint64_t dataAt);
  Outcome writeData(const uint8_t* bytes, size_t count, uint64_t at);
  Outcome writeZeros(uint64_t from, uint64_t to);

  FileHandle file_;
  uint64_t end_;
  uint64_t zerosFrom_;  // where the zeros not yet written begin, when pending
  uint32_t holeSize_;   // 0 until asked
  bool zerosPending_;
  Holes holes_;
};

// Whether `count` bytes are all zeros (most data tells at its first word).
bool allZero(const uint8_t* bytes, size_t count);

// Writes what is left of `from`, read to its end, to `to`, a file created
// empty for it, through a SparseWriter: a file copied to another file
// system keeps its holes. kFailed (errno) when a read or a write fails.
Outcome copyFileData(FileHandle from, FileHandle to);

}  // namespace vorn

#endif
