// Test-only calls by path, Windows: the wide system calls through the
// program's path builder (system_path.h).
#include <windows.h>
#include <winioctl.h>

#include <cerrno>

#include "platform/path_calls_test_util.h"
#include "platform/windows/system_path.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file_queries.h"

namespace vorn {

namespace {

// Takes the result of a Win32 call made in the argument itself, so that no other call comes
// between and replaces the GetLastError value noted here.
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

// A directory is refused by DeleteFileW and needs `removeDirectory`.
Outcome removeFile(const char* name) {
  WideText path;
  if (!systemPath(name, kClassicPathLimit, &path)) return Outcome::kFailed;
  return outcomeOf(DeleteFileW(path.c_str()));
}

// Only an empty directory goes; otherwise ERROR_DIR_NOT_EMPTY reaches errno as ENOTEMPTY.
Outcome removeDirectory(const char* name) {
  WideText path;
  if (!systemPath(name, kClassicPathLimit, &path)) return Outcome::kFailed;
  return outcomeOf(RemoveDirectoryW(path.c_str()));
}

Outcome makeLink(const char*, const char*) {
  // Set directly, since no system call ran whose error could be noted.
  errno = ENOSYS;
  return Outcome::kFailed;
}

Outcome makeFifo(const char*) {
  errno = ENOSYS;
  return Outcome::kFailed;
}

bool makeUnreadable(const char*) {
  return false;
}

// Links are not followed, so one whose target is gone still exists here.
bool pathExists(const char* path) {
  WideText wide;
  return systemPath(path, kClassicPathLimit, &wide) &&
         attributesAt(wide.c_str(), false) != INVALID_FILE_ATTRIBUTES;
}

// FSCTL_QUERY_ALLOCATED_RANGES; a file that is not sparse is one range.
bool dataRangesOfFile(FileHandle file, std::vector<ByteRange>* ranges) {
  ranges->clear();
  HANDLE h = reinterpret_cast<HANDLE>(file);
  LARGE_INTEGER size;
  bool told = GetFileSizeEx(h, &size) != 0;
  FILE_ALLOCATED_RANGE_BUFFER ask;
  ask.FileOffset.QuadPart = 0;
  ask.Length = size;
  // An empty file skips the loop and succeeds with no ranges.
  while (told && ask.Length.QuadPart > 0) {
    FILE_ALLOCATED_RANGE_BUFFER got[64];
    DWORD bytes = 0;
    BOOL all = DeviceIoControl(h, FSCTL_QUERY_ALLOCATED_RANGES, &ask, sizeof ask, got, sizeof got,
                               &bytes, nullptr);
    // ERROR_MORE_DATA only means that `got` was too small: the entries it holds are valid, and the
    // loop asks again for the rest.
    if (!all && GetLastError() != ERROR_MORE_DATA) {
      told = false;
      break;
    }
    DWORD count = bytes / sizeof got[0];
    for (DWORD i = 0; i < count; ++i)
      ranges->push_back(ByteRange{static_cast<uint64_t>(got[i].FileOffset.QuadPart),
                                  static_cast<uint64_t>(got[i].Length.QuadPart)});
    // Without entries there is no last range to go on from, and `got[count - 1]` would lie outside
    // the array.
    if (all || count == 0) break;
    LONGLONG next = got[count - 1].FileOffset.QuadPart + got[count - 1].Length.QuadPart;
    // The end asked for stays the same, so the length shrinks before the offset moves. From offset
    // 0 and length 1048576, a last range of 65536 bytes at 655360 gives offset 720896 and length
    // 327680.
    ask.Length.QuadPart -= next - ask.FileOffset.QuadPart;
    ask.FileOffset.QuadPart = next;
  }
  return told;
}

bool dataRangesOf(const char* path, std::vector<ByteRange>* ranges) {
  // Cleared here too, so that a path that cannot be opened leaves no old ranges behind.
  ranges->clear();
  WideText wide;
  if (!systemPath(path, kClassicPathLimit, &wide)) return false;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool told = dataRangesOfFile(reinterpret_cast<FileHandle>(h), ranges);
  CloseHandle(h);
  return told;
}

}  // namespace vorn
