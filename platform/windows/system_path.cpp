// Path building for the wide calls; see system_path.h for the rules.
#include "platform/windows/system_path.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/windows/windows_errors.h"

namespace vorn {

namespace {

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// `length` leaves the NUL out and `limit` counts it, hence the + 1 and the strict comparison: with
// a limit of 260, a path of 258 units gives 259 and fits, one of 259 gives 260 and does not.
bool fits(size_t length, size_t limit) {
  return length + 1 < limit;
}

// Appends `count` units of `from`, every separator as "\" and runs of them
// as one.
bool appendWithBackslashes(WideText* out, const wchar_t* from, size_t count) {
  // Merging separators only ever shrinks the text, so room for `count` more units covers the worst
  // case and the loop can store without checking.
  if (!out->reserve(out->length + count)) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!isSeparator(from[i])) {
      out->text[out->length++] = from[i];
    } else if (out->length == 0 || out->text[out->length - 1] != L'\\') {
      out->text[out->length++] = L'\\';
    }
  }
  out->text[out->length] = L'\0';
  return true;
}

bool tooLong() {
  errno = ENAMETOOLONG;
  return false;
}

bool widePathOf(const char* utf8, WideText* wide) {
  if (utf8[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  return appendUtf8(wide, utf8, std::strlen(utf8));
}

}  // namespace

// Looks at four units at most, and at each one only after the one before it proved not to be the
// NUL, so even "" or "C:" is read within its bounds.
PathKind kindOfPath(const wchar_t* p) {
  if (isSeparator(p[0]) && isSeparator(p[1])) {
    if (p[0] == L'\\' && p[1] == L'\\' && p[2] == L'?' && p[3] == L'\\') return PathKind::kLongForm;
    if ((p[2] == L'?' || p[2] == L'.') && isSeparator(p[3])) return PathKind::kDevice;
    return PathKind::kUnc;
  }
  if (isSeparator(p[0])) return PathKind::kRooted;
  if (isDriveLetter(p[0]) && p[1] == L':')
    return isSeparator(p[2]) ? PathKind::kDriveAbsolute : PathKind::kDriveRelative;
  return PathKind::kRelative;
}

bool fullPathFromSystem(const WideText& path, WideText* full) {
  // With no buffer the call returns the size needed, NUL included; with one that is big enough it
  // returns the length without the NUL. That is why `got < full->capacity` means success below,
  // while a larger value is the size to try in the next round.
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (needed == 0) {
      noteLastSystemError();
      return false;
    }
    if (!full->reserve(needed)) return false;
    DWORD got =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full->capacity), full->text, nullptr);
    if (got == 0) {
      noteLastSystemError();
      return false;
    }
    if (got < full->capacity) {
      full->length = got;
      return true;
    }
    needed = got;  // the current directory changed in between
  }
}

bool longFormOf(const WideText& path, WideText* out) {
  // `out` is emptied before `path` is read, so the two must be different objects.
  out->length = 0;
  const wchar_t* p = path.c_str();
  switch (kindOfPath(p)) {
    case PathKind::kLongForm:
    case PathKind::kDevice:
      if (!out->assign(p, path.length)) return false;
      break;
    case PathKind::kDriveAbsolute:
      if (!out->assign(L"\\\\?\\", 4) || !appendWithBackslashes(out, p, path.length)) return false;
      break;
    case PathKind::kUnc: {
      // \\server\share\x -> \\?\UNC\server\share\x; "UNC\" already ends in
      // the separator the leading run collapses to.
      size_t skip = 2;
      while (skip < path.length && isSeparator(p[skip])) ++skip;
      if (!out->assign(L"\\\\?\\UNC\\", 8) ||
          !appendWithBackslashes(out, p + skip, path.length - skip))
        return false;
      break;
    }
    // Relative, drive-relative and rooted paths depend on a current directory or drive, which the
    // long form cannot express.
    default:
      errno = EINVAL;
      return false;
  }
  return out->length < kLongestSystemPath || tooLong();
}

bool buildAbsolutePath(const char* utf8, FullPathFunction fullPath, WideText* out) {
  WideText wide;
  if (!widePathOf(utf8, &wide)) return false;
  PathKind kind = kindOfPath(wide.c_str());
  if (kind == PathKind::kLongForm || kind == PathKind::kDevice) {
    out->swap(wide);
    return true;
  }
  return fullPath(wide, out);
}

bool buildSystemPath(const char* utf8, size_t limit, FullPathFunction fullPath, WideText* out) {
  WideText wide;
  if (!widePathOf(utf8, &wide)) return false;
  PathKind kind = kindOfPath(wide.c_str());
  if (kind != PathKind::kLongForm && kind != PathKind::kDevice) {
    WideText full;
    if (!fullPath(wide, &full)) return false;
    // A short path goes as it came: the system resolves it exactly as it
    // resolved it for `full`. Devices ("nul" -> \\.\nul) know no limit.
    if (!fits(full.length, limit) && kindOfPath(full.c_str()) != PathKind::kDevice)
      return longFormOf(full, out);
  }
  out->swap(wide);
  return true;
}

bool joinName(const WideText& directory, const char* name, WideText* out) {
  // Only the count shrinks, `name` itself stays untouched, and the trimmed `length` is what gets
  // checked and converted below. For "x. .. " it goes from 6 to 1, for ".." to 0, which `single`
  // then refuses.
  size_t length = std::strlen(name);
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  bool single = length > 0;
  for (size_t i = 0; single && i < length; ++i)
    single = name[i] != '/' && name[i] != '\\' && name[i] != ':';
  if (!single) {
    errno = EINVAL;
    return false;
  }
  if (!out->assign(directory.c_str(), directory.length)) return false;
  if (out->length > 0 && !isSeparator(out->text[out->length - 1]) && !out->append(L'\\'))
    return false;
  return appendUtf8(out, name, length);
}

bool finishAbsolutePath(const WideText& path, bool longForm, size_t limit, WideText* out) {
  // A directory given in the long form keeps it through joinName, so the joined path arrives here
  // in that form and needs no prefix, whatever `longForm` and `limit` say.
  if (kindOfPath(path.c_str()) == PathKind::kLongForm) return out->assign(path.text, path.length);
  if (longForm || !fits(path.length, limit)) return longFormOf(path, out);
  return out->assign(path.text, path.length);
}

}  // namespace vorn
