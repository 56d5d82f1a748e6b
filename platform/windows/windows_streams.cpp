// Byte streams and names on Windows. Names arrive as UTF-8 and go to the
// wide C runtime functions: this runtime's narrow functions would read them
// in the ANSI code page, since it does not accept a UTF-8 locale.
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"

namespace vorn {

bool toWide(const char* utf8, wchar_t* out, size_t units) {
  int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, static_cast<int>(units));
  if (n == 0) {
    errno = EINVAL;
    return false;
  }
  return true;
}

namespace {

// A wide copy of a name for one call; invalid names fail like missing ones.
struct WideName {
  wchar_t text[kWidePathUnits];
  bool ok;
  explicit WideName(const char* utf8) : ok(toWide(utf8, text, kWidePathUnits)) {}
};

std::FILE* openNamed(const char* name, const wchar_t* mode) {
  WideName wide(name);
  return wide.ok ? _wfopen(wide.text, mode) : nullptr;
}

FileIdentity identityOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
    return FileIdentity{0, 0, false};
  uint64_t index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return FileIdentity{info.dwVolumeSerialNumber, index, true};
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
  WideName wide(name);
  return wide.ok && _wmkdir(wide.text) == 0 ? 0 : -1;
}

int renameFile(const char* oldName, const char* newName) {
  WideName from(oldName);
  WideName to(newName);
  return from.ok && to.ok && _wrename(from.text, to.text) == 0 ? 0 : -1;
}

int removeFile(const char* name) {
  WideName wide(name);
  return wide.ok && _wremove(wide.text) == 0 ? 0 : -1;
}

int removeDirectory(const char* name) {
  WideName wide(name);
  return wide.ok && _wrmdir(wide.text) == 0 ? 0 : -1;
}

PathType queryPathType(const char* path) {
  WideName wide(path);
  struct _stat st;
  if (!wide.ok || _wstat(wide.text, &st) != 0) return PathType::kMissing;
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return PathType::kDirectory;
  if ((st.st_mode & _S_IFMT) == _S_IFREG) return PathType::kRegularFile;
  return PathType::kOther;
}

bool pathExists(const char* path) {
  WideName wide(path);
  return wide.ok && GetFileAttributesW(wide.text) != INVALID_FILE_ATTRIBUTES;
}

FileIdentity identityOfStream(std::FILE* stream) {
  return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

size_t readFile(FileHandle file, void* buffer, size_t capacity) {
  unsigned int count = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<unsigned int>(capacity);
  int n = _read(static_cast<int>(file), buffer, count);
  return n < 0 ? kReadFailed : static_cast<size_t>(n);
}

int closeFileHandle(FileHandle file) {
  return _close(static_cast<int>(file)) == 0 ? 0 : -1;
}

FileIdentity identityOfFile(FileHandle file) {
  return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(static_cast<int>(file))));
}

FileIdentity identityOfPath(const char* path) {
  WideName wide(path);
  if (!wide.ok) return FileIdentity{0, 0, false};
  HANDLE h = CreateFileW(wide.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FileIdentity id = identityOfHandle(h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return id;
}

const char* lastErrorText() {
  return std::strerror(errno);
}

bool colonIsPathCut() {
  return true;
}

bool isForbiddenNameChar(char c) {
  return c == '\\' || c == ':';
}

}  // namespace vorn
