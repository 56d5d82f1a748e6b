// Holes on POSIX: every byte of a regular file that was never written
// reads as zero, and the file systems that can leave it unallocated do so
// on their own; Linux also frees written ranges again (a punched hole).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_holes.h"

namespace vorn {

namespace {

// A preferred block size past this is no file system's allocation unit.
constexpr uint64_t kLargestHole = uint64_t{1} << 30;

}  // namespace

uint32_t holeSizeOf(FileHandle file) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0 || st.st_blksize <= 0) return kSmallestHole;
  uint64_t size = static_cast<uint64_t>(st.st_blksize);
  if (size <= kSmallestHole || size > kLargestHole || (size & (size - 1)) != 0)
    return kSmallestHole;
  return static_cast<uint32_t>(size);
}

Outcome allowHoles(FileHandle) {
  return Outcome::kDone;
}

Outcome setFileLength(FileHandle file, uint64_t length) {
  for (;;) {
    if (ftruncate(static_cast<int>(file), static_cast<off_t>(length)) == 0) return Outcome::kDone;
    if (errno != EINTR) return Outcome::kFailed;
  }
}

Outcome punchHole(FileHandle file, uint64_t offset, uint64_t length) {
#if defined(FALLOC_FL_PUNCH_HOLE) && defined(FALLOC_FL_KEEP_SIZE)
  for (;;) {
    if (fallocate(static_cast<int>(file), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                  static_cast<off_t>(offset), static_cast<off_t>(length)) == 0)
      return Outcome::kDone;
    if (errno != EINTR) return Outcome::kFailed;
  }
#else
  (void)file;
  (void)offset;
  (void)length;
  errno = EOPNOTSUPP;
  return Outcome::kFailed;
#endif
}

}  // namespace vorn
