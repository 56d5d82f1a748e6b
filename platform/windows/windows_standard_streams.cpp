// Standard streams on Windows: the C runtime's descriptors 0, 1 and 2 and
// the console behind them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/standard_streams.h"

namespace vorn {

namespace {

HANDLE handleOfDescriptor(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

bool openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    // A runtime without a handle for the descriptor answers -1 or -2.
    if (_get_osfhandle(fd) >= 0) continue;
    int opened = _wopen(L"NUL", fd == 0 ? _O_RDONLY | _O_BINARY : _O_WRONLY | _O_BINARY);
    if (opened < 0) return false;
    if (opened != fd) {
      int moved = _dup2(opened, fd);
      _close(opened);
      if (moved != 0) return false;
    }
  }
  return true;
}

uint32_t standardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handleOfDescriptor(_fileno(stderr)), &info)) return 0;
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<uint32_t>(columns) : 0;
}

}  // namespace vorn
