// Directory listing on Windows, emulated on FindFirstFileExW/FindNextFileW.
// The opening search already fetches the first entry; the first read hands
// it out.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"

namespace vorn {

namespace {

constexpr int kMaxPathUnits = 260;     // classic system limit, without the NUL
constexpr int kMaxNameBytes = 260;     // UTF-8 bytes of one entry name
constexpr size_t kMaxPathBytes = 261;  // longest UTF-8 directory path accepted

struct WideSearch {
  HANDLE findHandle;
  bool firstEntryWaiting;
  wchar_t* searchPattern;
  WIN32_FIND_DATAW findData;
};

// Converts `count` units of `wide` into `out` (kMaxNameBytes + 1 bytes);
// false when it needs more than kMaxNameBytes bytes.
bool nameToUtf8(const wchar_t* wide, char* out) {
  int units = static_cast<int>(std::wcslen(wide));
  if (units == 0) return false;
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, units, out, kMaxNameBytes, nullptr, nullptr);
  if (n <= 0) return false;
  out[n] = '\0';
  return true;
}

}  // namespace

struct DirectoryStream {
  DirectoryEntry entry;
  char nameBuffer[kMaxNameBytes + 1];
  WideSearch* search;
};

DirectoryStream* openDirectory(const char* path) {
  if (path[0] == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  DirectoryStream* stream = new (std::nothrow) DirectoryStream;
  if (!stream) return nullptr;
  wchar_t widePath[kWidePathUnits];
  // Never shortened to fit: a path that does not fit cannot be opened.
  if (std::strlen(path) > kMaxPathBytes || !toWide(path, widePath, kWidePathUnits) ||
      std::wcslen(widePath) > kMaxPathUnits) {
    delete stream;
    return nullptr;
  }
  if (widePath[0] == L'\0') {
    delete stream;
    errno = ENOENT;
    return nullptr;
  }
  WideSearch* search = new (std::nothrow) WideSearch;
  if (!search) {
    delete stream;
    return nullptr;
  }
  search->findHandle = INVALID_HANDLE_VALUE;
  search->firstEntryWaiting = false;
  search->searchPattern = nullptr;
  stream->search = search;

  bool ok = false;
  DWORD n = GetFullPathNameW(widePath, 0, nullptr, nullptr);
  if (n != 0) search->searchPattern = new (std::nothrow) wchar_t[n + 8];
  if (search->searchPattern) {
    DWORD len = GetFullPathNameW(widePath, n, search->searchPattern, nullptr);
    if (len != 0 && len < n) {
      wchar_t last = search->searchPattern[len - 1];
      if (last != L'\\' && last != L'/' && last != L':') search->searchPattern[len++] = L'\\';
      search->searchPattern[len++] = L'*';
      search->searchPattern[len] = L'\0';
      search->findHandle = FindFirstFileExW(search->searchPattern, FindExInfoStandard,
                                            &search->findData, FindExSearchNameMatch, nullptr, 0);
      ok = search->findHandle != INVALID_HANDLE_VALUE;
    }
  }
  if (!ok) {
    errno = ENOENT;
    delete[] search->searchPattern;
    delete search;
    delete stream;
    return nullptr;
  }
  search->firstEntryWaiting = true;
  return stream;
}

DirectoryEntry* readDirectoryEntry(DirectoryStream* stream) {
  WideSearch* search = stream->search;
  if (search->firstEntryWaiting) {
    search->firstEntryWaiting = false;
  } else {
    if (search->findHandle == INVALID_HANDLE_VALUE) return nullptr;
    if (!FindNextFileW(search->findHandle, &search->findData)) {
      FindClose(search->findHandle);
      search->findHandle = INVALID_HANDLE_VALUE;
      return nullptr;
    }
  }
  DirectoryEntry& entry = stream->entry;
  entry.name = stream->nameBuffer;
  entry.special = false;
  const WIN32_FIND_DATAW& data = search->findData;
  bool converted = nameToUtf8(data.cFileName, stream->nameBuffer) ||
                   (data.cAlternateFileName[0] != L'\0' &&
                    nameToUtf8(data.cAlternateFileName, stream->nameBuffer));
  if (!converted) {
    // Keep the listing going under a placeholder; a type query decides.
    std::strcpy(stream->nameBuffer, "?");
    entry.kind = kEntryUnknown;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    entry.kind = kEntryOther;
    entry.special = true;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.kind = kEntryDirectory;  // links and junctions to directories too
  } else {
    entry.kind = kEntryOther;
  }
  return &entry;
}

int closeDirectory(DirectoryStream* stream) {
  if (!stream) {
    errno = EBADF;
    return -1;
  }
  WideSearch* search = stream->search;
  if (search->findHandle != INVALID_HANDLE_VALUE) FindClose(search->findHandle);
  delete[] search->searchPattern;
  delete search;
  delete stream;
  return 0;
}

}  // namespace vorn
