// The one way a UTF-8 path becomes the UTF-16 path of a system call.
//
// A path that reaches the classic limit of the call goes in the long form
// \\?\C:\... (\\?\UNC\server\share\... for a network path), which the
// system takes up to 32767 units without long-path support. That form
// skips the system's normalisation, so it is only ever made from a path
// the system has already normalised (GetFullPathNameW: "/" turned into
// "\", "." and ".." resolved, trailing dots and spaces removed where Win32
// removes them), or from a directory path and one name joined here, whose
// trailing dots and spaces are removed as Win32 removes them from a last
// name ("dot." names the file "dot"). Either way the long form names what
// the short form names. Nothing is ever cut short: what cannot be built
// fails, with errno telling why.
#ifndef VORN_PLATFORM_WINDOWS_SYSTEM_PATH_H
#define VORN_PLATFORM_WINDOWS_SYSTEM_PATH_H

#include <cstddef>

#include "platform/windows/wide_text.h"

namespace vorn {

// Limits of the short form, NUL included: the short form is kept while the
// path and its NUL stay below them.
constexpr size_t kClassicPathLimit = 260;    // MAX_PATH
constexpr size_t kDirectoryPathLimit = 248;  // CreateDirectoryW keeps room for an 8.3 name
// Longest path of the long form, NUL included.
constexpr size_t kLongestSystemPath = 32767;

enum class PathKind {
  kRelative,       // foo\bar, ..\foo
  kDriveRelative,  // C:foo (relative to drive C's current directory)
  kRooted,         // \foo (the current drive's root)
  kDriveAbsolute,  // C:\foo
  kUnc,            // \\server\share\foo
  kLongForm,       // \\?\... : taken as it is
  kDevice,         // \\.\..., //?/...: the system's device namespace
};
PathKind kindOfPath(const wchar_t* path);

// Makes `path` absolute by the system's rules. False with errno set.
using FullPathFunction = bool (*)(const WideText& path, WideText* full);
bool fullPathFromSystem(const WideText& path, WideText* full);

// The long form of the absolute, normalised `path` (a drive or UNC path;
// long forms and device paths are copied as they are), with "\" as the only
// separator. False (EINVAL) for any other kind of path, (ENAMETOOLONG) when
// the result exceeds kLongestSystemPath.
bool longFormOf(const WideText& path, WideText* out);

// The path to hand a call whose short form is limited to `limit` units:
// `utf8` converted, made absolute with `fullPath` when needed, in the long
// form when the absolute path reaches `limit`. False with errno set
// (ENOENT for an empty path, EINVAL for text that is not UTF-8).
bool buildSystemPath(const char* utf8, size_t limit, FullPathFunction fullPath, WideText* out);
inline bool systemPath(const char* utf8, size_t limit, WideText* out) {
  return buildSystemPath(utf8, limit, fullPathFromSystem, out);
}

// The absolute path that `utf8` names (a long form is kept as it is).
bool buildAbsolutePath(const char* utf8, FullPathFunction fullPath, WideText* out);

// The absolute path of the entry `name` (one name) inside the directory at
// the absolute path `directory`; the name's trailing dots and spaces are
// removed. False (EINVAL) when nothing is left of it then, or when it holds
// a separator or a ":" (which would name a stream).
bool joinName(const WideText& directory, const char* name, WideText* out);

// The path to hand a call for the absolute `path` (from buildAbsolutePath
// or joinName): in the long form when it reaches `limit`, and also when
// `longForm` is set (a reserved device name reaches the file of that name
// only that way).
bool finishAbsolutePath(const WideText& path, bool longForm, size_t limit, WideText* out);

}  // namespace vorn

#endif
