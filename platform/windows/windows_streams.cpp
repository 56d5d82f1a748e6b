// Byte streams and names on Windows. Names arrive as UTF-8 and go, through
// the one path builder (system_path.h), to the wide calls: this runtime's
// narrow functions would read them in the ANSI code page, since it does not
// accept a UTF-8 locale, and would stop at the classic path limit.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/directories.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "platform/windows/system_path.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file_queries.h"

namespace vorn {

namespace {

std::FILE* openNamed(const char* name, const wchar_t* mode) {
  WideText path;
  return systemPath(name, kClassicPathLimit, &path) ? _wfopen(path.c_str(), mode) : nullptr;
}

// 0, or -1 with the reason noted, for the result of a system call.
int outcome(BOOL succeeded) {
  if (succeeded) return 0;
  noteLastSystemError();
  return -1;
}

}  // namespace

bool standardErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

std::FILE* openInputFile(const char* name) {
  if (std::strcmp(name, "-") == 0) return stdin;
  return openNamed(name, L"rb");
}

std::FILE* openOutputFile(const char* name) {
  if (std::strcmp(name, "-") == 0) return stdout;
  return openNamed(name, L"wb");
}

int makeDirectory(const char* name) {
  WideText path;
  if (!systemPath(name, kDirectoryPathLimit, &path)) return -1;
  return outcome(CreateDirectoryW(path.c_str(), nullptr));
}

// As the C runtime's rename: an existing target makes it fail, and a move
// to another volume copies.
int renameFile(const char* oldName, const char* newName) {
  WideText from;
  WideText to;
  if (!systemPath(oldName, kClassicPathLimit, &from) ||
      !systemPath(newName, kClassicPathLimit, &to))
    return -1;
  return outcome(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED));
}

int removeFile(const char* name) {
  WideText path;
  if (!systemPath(name, kClassicPathLimit, &path)) return -1;
  return outcome(DeleteFileW(path.c_str()));
}

int removeDirectory(const char* name) {
  WideText path;
  if (!systemPath(name, kClassicPathLimit, &path)) return -1;
  return outcome(RemoveDirectoryW(path.c_str()));
}

PathType queryPathType(const char* path) {
  WideText wide;
  if (!systemPath(path, kClassicPathLimit, &wide)) return PathType::kMissing;
  return typeOfAttributes(attributesAt(wide.c_str(), true), true);
}

bool pathExists(const char* path) {
  WideText wide;
  return systemPath(path, kClassicPathLimit, &wide) &&
         attributesAt(wide.c_str(), false) != INVALID_FILE_ATTRIBUTES;
}

FileIdentity identityOfStream(std::FILE* stream) {
  return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

FileIdentity identityOfPath(const char* path) {
  WideText wide;
  if (!systemPath(path, kClassicPathLimit, &wide)) return FileIdentity{0, 0, false};
  return identityAt(wide.c_str(), true);
}

}  // namespace vorn
