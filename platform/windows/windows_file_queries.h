// Questions about an entry named by a system path, shared by the calls
// that take paths and the calls inside an open directory.
#ifndef VORN_PLATFORM_WINDOWS_WINDOWS_FILE_QUERIES_H
#define VORN_PLATFORM_WINDOWS_WINDOWS_FILE_QUERIES_H

#include <windows.h>

#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

// Other programs may read, write, rename and remove an entry while it is
// open, as they may on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entry's attributes; with `follow` a link or junction is followed to
// what it names. INVALID_FILE_ATTRIBUTES on failure, the reason noted.
DWORD attributesAt(const wchar_t* path, bool follow);
// The same, read from a handle opened with `access` (0: attributes only),
// which fails when that access is denied.
DWORD attributesThroughHandle(const wchar_t* path, DWORD access, bool follow);
// The kind the attributes tell; a link or junction itself (attributes
// read without following) is kOther.
PathType typeOfAttributes(DWORD attributes, bool followed);

FileIdentity identityOfHandle(HANDLE file);
FileIdentity identityOfInformation(const BY_HANDLE_FILE_INFORMATION& info);
// Identity of the entry, or of what a link names with `follow`.
FileIdentity identityAt(const wchar_t* path, bool follow);

}  // namespace vorn

#endif
