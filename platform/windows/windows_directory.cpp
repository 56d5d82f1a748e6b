// Open directories on Windows. Opening checks what stands at the path and
// that it may be listed, as opening a directory does on POSIX; the listing
// starts on the first read (FindFirstFileExW already fetches the first
// entry), so a directory opened only to reach names inside it is never
// searched.
#include "platform/windows/windows_directory.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <new>

#include "platform/name_rules.h"
#include "platform/windows/system_path.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file_queries.h"

namespace vorn {

namespace {

// Converts a file name into `out` (kMaxEntryNameBytes + 1 bytes); false
// when it needs more than kMaxEntryNameBytes bytes.
bool nameToUtf8(const wchar_t* wide, char* out) {
  int units = static_cast<int>(std::wcslen(wide));
  if (units == 0) return false;
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, units, out, kMaxEntryNameBytes, nullptr, nullptr);
  if (n <= 0) return false;
  out[n] = '\0';
  return true;
}

// Whether a directory can be opened where the entry has `attributes`;
// errno tells why not.
OpenResult verdictOn(DWORD attributes, bool follow) {
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return errno == ENOENT ? OpenResult::kMissing : OpenResult::kFailed;
  if (!follow && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    noteLinkRefused();
    return OpenResult::kLink;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return OpenResult::kNotDirectory;
  }
  return OpenResult::kOpened;
}

// Opens the directory at the absolute `path` (taken over on success).
DirectoryStream* openAbsolute(WideText* path, bool longForm, LinkRule rule, OpenResult* result) {
  WideText call;
  if (!finishAbsolutePath(*path, longForm, kClassicPathLimit, &call)) {
    *result = OpenResult::kFailed;
    return nullptr;
  }
  bool follow = rule == LinkRule::kFollow;
  // A second look through a handle opened for listing: it fails when the
  // directory may not be listed, and it shows a link put there since.
  OpenResult verdict = verdictOn(attributesAt(call.c_str(), follow), follow);
  if (verdict == OpenResult::kOpened)
    verdict = verdictOn(attributesThroughHandle(call.c_str(), FILE_LIST_DIRECTORY, follow), follow);
  if (verdict != OpenResult::kOpened) {
    *result = verdict;
    return nullptr;
  }
  DirectoryStream* stream = new (std::nothrow) DirectoryStream;
  if (!stream) {
    errno = ENOMEM;
    *result = OpenResult::kFailed;
    return nullptr;
  }
  stream->path.swap(*path);
  stream->state = ListingState::kNotStarted;
  stream->failed = false;
  stream->findHandle = INVALID_HANDLE_VALUE;
  *result = OpenResult::kOpened;
  return stream;
}

// Ends the listing; a cause other than the end of the entries is a failure.
void endListing(DirectoryStream* stream, DWORD cause) {
  if (stream->findHandle != INVALID_HANDLE_VALUE) FindClose(stream->findHandle);
  stream->findHandle = INVALID_HANDLE_VALUE;
  stream->state = ListingState::kEnded;
  // A search that matches nothing at all (a drive root without entries)
  // ends with "file not found".
  if (cause != ERROR_NO_MORE_FILES && cause != ERROR_FILE_NOT_FOUND) {
    stream->failed = true;
    noteSystemError(cause);
  }
}

bool startListing(DirectoryStream* stream) {
  WideText pattern;
  WideText call;
  const WideText& path = stream->path;
  bool separated = path.length > 0 &&
                   (path.text[path.length - 1] == L'\\' || path.text[path.length - 1] == L'/');
  if (!pattern.assign(path.text, path.length) || (!separated && !pattern.append(L'\\')) ||
      !pattern.append(L'*') || !finishAbsolutePath(pattern, false, kClassicPathLimit, &call)) {
    stream->state = ListingState::kEnded;  // errno tells why
    stream->failed = true;
    return false;
  }
  stream->findHandle = FindFirstFileExW(call.c_str(), FindExInfoStandard, &stream->findData,
                                        FindExSearchNameMatch, nullptr, 0);
  if (stream->findHandle == INVALID_HANDLE_VALUE) {
    endListing(stream, GetLastError());
    return false;
  }
  stream->state = ListingState::kListing;
  return true;
}

}  // namespace

DirectoryStream* openDirectory(const char* path) {
  WideText absolute;
  if (!buildAbsolutePath(path, fullPathFromSystem, &absolute)) return nullptr;
  OpenResult result;
  return openAbsolute(&absolute, false, LinkRule::kFollow, &result);
}

DirectoryStream* openDirectoryIn(DirectoryStream* parent, const char* name, LinkRule rule,
                                 OpenResult* result) {
  WideText joined;
  if (!joinName(parent->path, name, &joined)) {
    *result = OpenResult::kFailed;
    return nullptr;
  }
  return openAbsolute(&joined, isReservedName(name), rule, result);
}

DirectoryEntry* readDirectoryEntry(DirectoryStream* stream) {
  switch (stream->state) {
    case ListingState::kEnded:
      return nullptr;
    case ListingState::kNotStarted:
      if (!startListing(stream)) return nullptr;
      break;
    case ListingState::kListing:
      if (!FindNextFileW(stream->findHandle, &stream->findData)) {
        endListing(stream, GetLastError());
        return nullptr;
      }
      break;
  }
  DirectoryEntry& entry = stream->entry;
  entry.name = stream->nameBuffer;
  entry.special = false;
  entry.index = 0;  // the search does not give it
  const WIN32_FIND_DATAW& data = stream->findData;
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

// The calls inside a directory only read its path.
void shareForReading(DirectoryStream*) {}

void rewindDirectory(DirectoryStream* stream) {
  if (stream->findHandle != INVALID_HANDLE_VALUE) FindClose(stream->findHandle);
  stream->findHandle = INVALID_HANDLE_VALUE;
  stream->state = ListingState::kNotStarted;
  stream->failed = false;
}

bool listingFailed(DirectoryStream* stream) {
  return stream->failed;
}

Outcome closeDirectory(DirectoryStream* stream) {
  if (!stream) {
    errno = EBADF;
    return Outcome::kFailed;
  }
  if (stream->findHandle != INVALID_HANDLE_VALUE) FindClose(stream->findHandle);
  delete stream;
  return Outcome::kDone;
}

bool identitiesAreStable(DirectoryStream*) {
  return true;  // the file index, whatever the name that reached the file
}

bool roomIn(DirectoryStream* stream, uint64_t* bytes, uint64_t* files) {
  WideText call;
  if (!finishAbsolutePath(stream->path, false, kClassicPathLimit, &call)) return false;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(call.c_str(), &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  *files = UINT64_MAX;
  return true;
}

FileIdentity identityOfDirectory(DirectoryStream* stream) {
  WideText call;
  if (!finishAbsolutePath(stream->path, false, kClassicPathLimit, &call))
    return FileIdentity{0, 0, false};
  return identityAt(call.c_str(), true);
}

}  // namespace vorn
