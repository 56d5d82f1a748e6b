// Test-only calls by path, POSIX: the C library and stat.
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace vorn
