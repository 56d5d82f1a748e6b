// UTF-16 text at the Windows system boundary: a heap string sized to what
// it holds, and the UTF-8 conversion (code page 65001) into it.
#ifndef VORN_PLATFORM_WINDOWS_WIDE_TEXT_H
#define VORN_PLATFORM_WINDOWS_WIDE_TEXT_H

#include <cstddef>

namespace vorn {

// Always NUL-terminated once anything has been put in. Every operation that
// can fail returns false with errno set (ENOMEM) and leaves the text as it
// was. Not copyable: one owner, handed on with `swap`.
struct WideText {
  wchar_t* text = nullptr;
  size_t length = 0;  // units, without the NUL
  size_t capacity = 0;

  WideText() = default;
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  ~WideText() { delete[] text; }

  // Room for `units` units and the NUL.
  bool reserve(size_t units);
  bool append(const wchar_t* units, size_t count);
  bool append(wchar_t unit) { return append(&unit, 1); }
  bool assign(const wchar_t* units, size_t count) {
    length = 0;
    return append(units, count);
  }
  void swap(WideText& other);
  const wchar_t* c_str() const { return text ? text : L""; }
};

// Appends the UTF-16 form of `bytes` bytes of UTF-8. False (errno EINVAL)
// when they are not valid UTF-8, the text unchanged then.
bool appendUtf8(WideText* out, const char* utf8, size_t bytes);

}  // namespace vorn

#endif
