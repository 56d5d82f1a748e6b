// Attributes come from GetFileAttributesW, which reports a link itself;
// following one takes an open handle on what it names.
#include "platform/windows/windows_file_queries.h"

#include "platform/windows/windows_errors.h"

namespace vorn {

namespace {

// Directories open only with backup semantics.
HANDLE openForQuery(const wchar_t* path, DWORD access, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(path, access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) noteLastSystemError();
  return h;
}

}  // namespace

DWORD attributesAt(const wchar_t* path, bool follow) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    noteLastSystemError();
    return attributes;
  }
  if (!follow || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes;
  return attributesThroughHandle(path, 0, true);
}

DWORD attributesThroughHandle(const wchar_t* path, DWORD access, bool follow) {
  HANDLE h = openForQuery(path, access, follow);
  if (h == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION info;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  if (GetFileInformationByHandle(h, &info))
    attributes = info.dwFileAttributes;
  else
    noteLastSystemError();
  CloseHandle(h);
  return attributes;
}

PathType typeOfAttributes(DWORD attributes, bool followed) {
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathType::kMissing;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathType::kOther;
  // What a followed link names may carry a reparse tag of its own (a cloud
  // file's placeholder, say): its kind still counts then.
  if (!followed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return PathType::kOther;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathType::kDirectory : PathType::kRegularFile;
}

FileIdentity identityOfHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) {
    if (file != INVALID_HANDLE_VALUE) noteLastSystemError();
    return FileIdentity{0, 0, false};
  }
  return identityOfInformation(info);
}

FileIdentity identityOfInformation(const BY_HANDLE_FILE_INFORMATION& info) {
  uint64_t index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return FileIdentity{info.dwVolumeSerialNumber, index, true};
}

FileIdentity identityAt(const wchar_t* path, bool follow) {
  HANDLE h = openForQuery(path, 0, follow);
  FileIdentity id = identityOfHandle(h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return id;
}

}  // namespace vorn
