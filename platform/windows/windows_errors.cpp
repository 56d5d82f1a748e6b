// Win32 error codes as errno values and texts.
#include "platform/windows/windows_errors.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/results.h"

namespace vorn {

namespace {

// errno values from here up carry a Win32 code.
constexpr int kSystemErrorBase = 0x100000;

struct CodeToErrno {
  uint32_t code;
  int value;
};

// Only where the meaning is the same: a sharing violation is not
// "Permission denied", so it keeps the system's own text.
constexpr CodeToErrno kErrnoOf[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_NETWORK_ACCESS_DENIED, EACCES},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_BUFFER_OVERFLOW, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_NEGATIVE_SEEK, EINVAL},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
};

// ERROR_STOPPED_ON_SYMLINK, which this SDK's headers lack.
constexpr uint32_t kStoppedOnLink = 681;
constexpr uint32_t kDeletePending = 303;         // ERROR_DELETE_PENDING
constexpr uint32_t kFileSystemLimitation = 665;  // ERROR_FILE_SYSTEM_LIMITATION
constexpr uint32_t kNotAReparsePoint = 4390;     // ERROR_NOT_A_REPARSE_POINT
constexpr uint32_t kQuotaExceeded = 1295;        // ERROR_DISK_QUOTA_EXCEEDED

// Texts for codes this program reports itself or meets often, where a
// system may lack the message (wine has none for these).
struct CodeText {
  uint32_t code;
  const char* text;
};
constexpr CodeText kOwnTexts[] = {
    {kStoppedOnLink, "The create operation stopped after reaching a symbolic link"},
    {kDeletePending, "The file is being deleted"},
    {kFileSystemLimitation, "The file system cannot do this"},
    {kNotAReparsePoint, "The file or directory is not a reparse point"},
};

// The system's text, converted to UTF-8 without the trailing ".\r\n";
// the previous one is released on the next call.
char* systemText = nullptr;

const char* textOfSystemError(uint32_t code) {
  delete[] systemText;
  systemText = nullptr;
  wchar_t* wide = nullptr;
  DWORD units = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  if (units > 0) {
    while (units > 0 && (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' ||
                         wide[units - 1] == L' ' || wide[units - 1] == L'.'))
      --units;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), nullptr, 0, nullptr,
                                    nullptr);
    if (bytes > 0) systemText = new (std::nothrow) char[bytes + 1];
    if (systemText) {
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), systemText, bytes, nullptr,
                          nullptr);
      systemText[bytes] = '\0';
    }
  }
  if (wide) LocalFree(wide);
  if (systemText && systemText[0] != '\0') return systemText;
  for (const CodeText& own : kOwnTexts)
    if (own.code == code) return own.text;
  static char fallback[40];
  std::snprintf(fallback, sizeof fallback, "system error %lu", static_cast<unsigned long>(code));
  return fallback;
}

}  // namespace

int errnoForSystemError(uint32_t code) {
  for (const CodeToErrno& entry : kErrnoOf)
    if (entry.code == code) return entry.value;
  return 0;
}

void noteSystemError(uint32_t code) {
  int value = errnoForSystemError(code);
  if (code == ERROR_SUCCESS)  // a call that failed without saying why
    errno = EIO;
  else if (value != 0)
    errno = value;
  else if (code < static_cast<uint32_t>(INT32_MAX - kSystemErrorBase))
    errno = kSystemErrorBase + static_cast<int>(code);
  else
    errno = EIO;
}

void noteLastSystemError() {
  noteSystemError(GetLastError());
}

void noteLinkRefused() {
  noteSystemError(kStoppedOnLink);
}

const char* lastErrorText() {
  return errorText(errno);
}

const char* errorText(int value) {
  if (value >= kSystemErrorBase)
    return textOfSystemError(static_cast<uint32_t>(value - kSystemErrorBase));
  return std::strerror(value);
}

NoRoom noRoomIn(int value) {
  if (value == ENOSPC) return NoRoom::kFull;  // ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
  if (value == kSystemErrorBase + static_cast<int>(kQuotaExceeded)) return NoRoom::kQuota;
  return NoRoom::kNo;
}

}  // namespace vorn
