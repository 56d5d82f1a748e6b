// Directory listing on Windows, emulated on FindFirstFileExW/FindNextFileW.
// The opening search already fetches the first entry; the first read hands
// it out.
#include <fcntl.h>
#include <io.h>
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
  char* path;   // as opened: the names inside are reached by joining to it
  bool failed;  // the listing ended on an error, not at its end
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
  size_t length = std::strlen(path);
  stream->path = new (std::nothrow) char[length + 1];
  if (!stream->path) {
    closeDirectory(stream);
    return nullptr;
  }
  std::memcpy(stream->path, path, length + 1);
  stream->failed = false;
  return stream;
}

DirectoryEntry* readDirectoryEntry(DirectoryStream* stream) {
  WideSearch* search = stream->search;
  if (search->firstEntryWaiting) {
    search->firstEntryWaiting = false;
  } else {
    if (search->findHandle == INVALID_HANDLE_VALUE) return nullptr;
    if (!FindNextFileW(search->findHandle, &search->findData)) {
      stream->failed = GetLastError() != ERROR_NO_MORE_FILES;
      FindClose(search->findHandle);
      search->findHandle = INVALID_HANDLE_VALUE;
      return nullptr;
    }
  }
  DirectoryEntry& entry = stream->entry;
  entry.name = stream->nameBuffer;
  entry.special = false;
  entry.index = 0;  // the find record has no file index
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
  delete[] stream->path;
  delete stream;
  return 0;
}

// ---- Names inside an open directory, by joining them to its path ---------

namespace {

// `name` inside `dir` as a path: joined like the tree walk joins names, so
// a drive's root ("C:/", "D:") takes the name without another separator.
// False (ENAMETOOLONG) when it does not fit.
bool joinName(const DirectoryStream* dir, const char* name, char* out, size_t capacity) {
  size_t dirLength = std::strlen(dir->path);
  size_t nameLength = std::strlen(name);
  char last = dirLength > 0 ? dir->path[dirLength - 1] : '/';
  size_t separator = last == '/' || last == ':' ? 0 : 1;
  if (dirLength + separator + nameLength + 1 > capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, dir->path, dirLength);
  if (separator) out[dirLength] = '/';
  std::memcpy(out + dirLength + separator, name, nameLength + 1);
  return true;
}

bool isReparsePoint(const char* path) {
  wchar_t wide[kWidePathUnits];
  if (!toWide(path, wide, kWidePathUnits)) return false;
  DWORD attributes = GetFileAttributesW(wide);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

DirectoryStream* openDirectoryIn(DirectoryStream* parent, const char* name, LinkRule rule,
                                 OpenResult* result) {
  char path[kWidePathUnits];
  if (!joinName(parent, name, path, sizeof path)) {
    *result = OpenResult::kFailed;
    return nullptr;
  }
  if (rule == LinkRule::kRefuse && isReparsePoint(path)) {
    *result = OpenResult::kLink;
    return nullptr;
  }
  DirectoryStream* dir = openDirectory(path);
  if (dir) {
    *result = OpenResult::kOpened;
    return dir;
  }
  int reason = errno;
  switch (queryPathType(path)) {
    case PathType::kMissing:
      *result = OpenResult::kMissing;
      break;
    case PathType::kDirectory:
      *result = OpenResult::kFailed;
      break;
    default:
      *result = OpenResult::kNotDirectory;
      break;
  }
  errno = reason;
  return nullptr;
}

bool listingFailed(DirectoryStream* stream) {
  return stream->failed;
}

FileIdentity identityOfDirectory(DirectoryStream* stream) {
  return identityOfPath(stream->path);
}

PathType typeIn(DirectoryStream* dir, const char* name, LinkRule rule) {
  char path[kWidePathUnits];
  if (!joinName(dir, name, path, sizeof path)) return PathType::kMissing;
  if (rule == LinkRule::kRefuse && isReparsePoint(path)) return PathType::kOther;
  return queryPathType(path);
}

FileHandle openFileIn(DirectoryStream* dir, const char* name) {
  char path[kWidePathUnits];
  wchar_t wide[kWidePathUnits];
  if (!joinName(dir, name, path, sizeof path) || !toWide(path, wide, kWidePathUnits))
    return kNoFile;
  int fd = _wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return fd < 0 ? kNoFile : fd;
}

bool shortReadEndsFilesIn(DirectoryStream*) {
  return false;  // not asked of the system here: every file is read to a read of nothing
}

}  // namespace vorn
