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

// A console answers GetConsoleMode, which needs the right to read; one
// opened by name for writing alone ("CON", "CONOUT$") takes an empty
// WriteConsoleW, which needs only the right to write. The NUL device, which
// _isatty also takes for a terminal, answers neither.
bool streamIsTerminal(std::FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR) return false;
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) return true;
  DWORD written;
  return WriteConsoleW(handle, L"", 0, &written, nullptr) != 0;
}

bool writeFoundReaderGone() {
  // The runtime knows ERROR_BROKEN_PIPE as EPIPE, but not the codes of a
  // pipe being closed or no longer connected (wine's), which it calls EINVAL.
  if (errno == EPIPE) return true;
  DWORD code = GetLastError();
  return errno == EINVAL && (code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED);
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

bool markStream(std::FILE* stream, uint64_t* mark) {
  FileHandle handle = handleOfStream(stream);
  if (handle == kNoFile) return false;
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(h, zero, &at, FILE_CURRENT)) return false;
  *mark = static_cast<uint64_t>(at.QuadPart);
  return true;
}

bool returnToMark(std::FILE* stream, uint64_t mark) {
  FileHandle handle = handleOfStream(stream);
  if (handle == kNoFile) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(mark);
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle), to, nullptr, FILE_BEGIN)) return false;
  std::clearerr(stream);
  return true;
}

}  // namespace vorn
