// Sizes of open files on POSIX: fstat.
#include <sys/stat.h>

#include "platform/file_sizes.h"

namespace vorn {

namespace {

uint64_t sizeOfDescriptor(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

uint64_t sizeOfFile(FileHandle file) {
  return sizeOfDescriptor(static_cast<int>(file));
}

uint64_t sizeOfStream(std::FILE* stream) {
  return sizeOfDescriptor(fileno(stream));
}

}  // namespace vorn
