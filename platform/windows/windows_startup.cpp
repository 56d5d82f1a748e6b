// Start-up of the Windows build: a UTF-8 argument vector from the UTF-16
// command line, and binary standard input and output.
// clang-format off
#include <windows.h>  // first: the other system headers build on it
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <clocale>
#include <cstdio>
#include <new>

#include "platform/standard_streams.h"
#include "platform/streams.h"

namespace vorn {

bool prepareArguments(int* argc, char*** argv) {
  if (!openClosedStandardStreams()) return false;
  int n = 0;
  // The vector and the strings live until the process ends.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide) {
    std::fprintf(stderr, "CommandLineToArgvW failed\n");
    return false;
  }
  if (n != *argc) {
    std::fprintf(stderr, "Error preparing command line arguments.");
    return false;
  }
  char** utf8 = new (std::nothrow) char*[n + 1];
  if (!utf8) {
    std::fprintf(stderr, "Error preparing command line arguments.");
    return false;
  }
  for (int i = 0; i < n; ++i) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    utf8[i] = new (std::nothrow) char[size > 0 ? size : 1];
    if (!utf8[i]) {
      std::fprintf(stderr, "Error preparing command line arguments.");
      return false;
    }
    utf8[i][0] = '\0';
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8[i], size, nullptr, nullptr);
  }
  utf8[n] = nullptr;
  // Kept for runtimes that honour it; names go through the wide functions
  // either way (platform/windows/windows_streams.cpp).
  std::setlocale(LC_ALL, ".UTF8");
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  *argc = n;
  *argv = utf8;
  return true;
}

}  // namespace vorn
