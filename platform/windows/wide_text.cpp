// Growth doubles, so that building a path by appending stays linear.
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <new>

namespace vorn {

bool WideText::reserve(size_t units) {
  // The strict comparison keeps a unit for the NUL: a capacity of 64 holds 63 units of text. From
  // there a request for 100 doubles it to 128, and one for 300 takes 301.
  if (units < capacity) return true;
  size_t grown = capacity < 64 ? 64 : capacity * 2;
  if (grown <= units) grown = units + 1;
  wchar_t* bigger = new (std::nothrow) wchar_t[grown];
  if (!bigger) {
    errno = ENOMEM;
    return false;
  }
  if (text) std::wmemcpy(bigger, text, length + 1);
  delete[] text;
  text = bigger;
  capacity = grown;
  return true;
}

// `units` must not point into this text, since growing frees the old buffer before the copy.
bool WideText::append(const wchar_t* units, size_t count) {
  if (!reserve(length + count)) return false;
  std::wmemcpy(text + length, units, count);
  length += count;
  text[length] = L'\0';
  return true;
}

void WideText::swap(WideText& other) {
  wchar_t* t = text;
  size_t l = length;
  size_t c = capacity;
  text = other.text;
  length = other.length;
  capacity = other.capacity;
  other.text = t;
  other.length = l;
  other.capacity = c;
}

bool appendUtf8(WideText* out, const char* utf8, size_t bytes) {
  if (bytes == 0) return out->reserve(out->length);
  if (bytes > INT_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  // The first call only measures and checks, so invalid input leaves `out` untouched. With an
  // explicit byte count no NUL is counted or written, which is why it is added by hand after the
  // second call.
  int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(bytes), nullptr, 0);
  if (n <= 0) {
    errno = EINVAL;
    return false;
  }
  if (!out->reserve(out->length + static_cast<size_t>(n))) return false;
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(bytes),
                      out->text + out->length, n);
  out->length += static_cast<size_t>(n);
  out->text[out->length] = L'\0';
  return true;
}

}  // namespace vorn
