// Test-only calls by path, POSIX: the C library and stat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/path_calls_test_util.h"

namespace vorn {

Outcome renameFile(const char* oldName, const char* newName) {
  return std::rename(oldName, newName) == 0 ? Outcome::kDone : Outcome::kFailed;
}

Outcome removeFile(const char* name) {
  return std::remove(name) == 0 ? Outcome::kDone : Outcome::kFailed;
}

Outcome removeDirectory(const char* name) {
  return rmdir(name) == 0 ? Outcome::kDone : Outcome::kFailed;
}

bool pathExists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

Outcome makeLink(const char* target, const char* path) {
  return symlink(target, path) == 0 ? Outcome::kDone : Outcome::kFailed;
}

Outcome makeFifo(const char* path) {
  return mkfifo(path, 0600) == 0 ? Outcome::kDone : Outcome::kFailed;
}

bool makeUnreadable(const char* path) {
  if (chmod(path, 0) != 0) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  close(fd);
  return false;
}

// SEEK_DATA and SEEK_HOLE; a file system without holes answers with one
// range, the whole file. The file's offset moves (nothing here reads or
// writes at it).
bool dataRangesOfFile(FileHandle file, std::vector<ByteRange>* ranges) {
  ranges->clear();
  const int fd = static_cast<int>(file);
  struct stat st;
  bool told = fstat(fd, &st) == 0;
  off_t at = 0;
  while (told && at < st.st_size) {
    off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      told = errno == ENXIO;  // only holes from `at` on
      break;
    }
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) {
      told = false;
      break;
    }
    ranges->push_back(ByteRange{static_cast<uint64_t>(data), static_cast<uint64_t>(hole - data)});
    at = hole;
  }
  return told;
}

bool dataRangesOf(const char* path, std::vector<ByteRange>* ranges) {
  ranges->clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool told = dataRangesOfFile(fd, ranges);
  close(fd);
  return told;
}

}  // namespace vorn
