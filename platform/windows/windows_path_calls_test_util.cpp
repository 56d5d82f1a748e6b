// Test-only calls by path, Windows: the wide system calls through the
// program's path builder (system_path.h).
#include <windows.h>

#include "platform/path_calls_test_util.h"
#include "platform/windows/system_path.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file_queries.h"

namespace vorn {

namespace {

Outcome outcomeOf(BOOL succeeded) {
  if (succeeded) return Outcome::kDone;
  noteLastSystemError();
  return Outcome::kFailed;
}

}  // namespace

// As the C runtime's rename: an existing target makes it fail, and a move
// to another volume copies.
Outcome renameFile(const char* oldName, const char* newName) {
  WideText from;
  WideText to;
  if (!systemPath(oldName, kClassicPathLimit, &from) ||
      !systemPath(newName, kClassicPathLimit, &to))
    return Outcome::kFailed;
  return outcomeOf(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED));
}

Outcome removeFile(const char* name) {
  WideText path;
  if (!systemPath(name, kClassicPathLimit, &path)) return Outcome::kFailed;
  return outcomeOf(DeleteFileW(path.c_str()));
}

Outcome removeDirectory(const char* name) {
  WideText path;
  if (!systemPath(name, kClassicPathLimit, &path)) return Outcome::kFailed;
  return outcomeOf(RemoveDirectoryW(path.c_str()));
}

bool pathExists(const char* path) {
  WideText wide;
  return systemPath(path, kClassicPathLimit, &wide) &&
         attributesAt(wide.c_str(), false) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace vorn
