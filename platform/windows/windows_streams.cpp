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

}  // namespace

bool standardErrorIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

// A console answers GetConsoleMode; the NUL device, which _isatty also
// takes for a terminal, does not.
bool streamIsTerminal(std::FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void endForClosedOutput() {
  constexpr UINT kClosedPipeStatus = 141;  // 128 + SIGPIPE
  ExitProcess(kClosedPipeStatus);
}

std::FILE* openInputFile(const char* name) {
  if (std::strcmp(name, "-") == 0) return stdin;
  return openNamed(name, L"rb");
}

std::FILE* openOutputFile(const char* name) {
  if (std::strcmp(name, "-") == 0) return stdout;
  return openNamed(name, L"wb");
}

Outcome makeDirectory(const char* name) {
  WideText path;
  if (!systemPath(name, kDirectoryPathLimit, &path)) return Outcome::kFailed;
  if (CreateDirectoryW(path.c_str(), nullptr)) return Outcome::kDone;
  noteLastSystemError();
  return Outcome::kFailed;
}

PathType queryPathType(const char* path) {
  WideText wide;
  if (!systemPath(path, kClassicPathLimit, &wide)) return PathType::kMissing;
  return typeOfAttributes(attributesAt(wide.c_str(), true), true);
}

FileHandle handleOfStream(std::FILE* stream) {
  int fd = _fileno(stream);
  if (fd < 0) return kNoFile;
  intptr_t handle = _get_osfhandle(fd);
  return handle == -1 ? kNoFile : static_cast<FileHandle>(handle);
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
