// The status line and the console on Windows: a console control handler,
// which the system runs on a thread of its own, blanks the line before the
// process ends; the width is read again at each draw.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/terminal_signals.h"

namespace vorn {

namespace {

volatile LONG columnsToClear = 0;
HANDLE errorHandle = INVALID_HANDLE_VALUE;
char blanks[256];

void writeAll(const char* bytes, DWORD count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(errorHandle, bytes, count, &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

// FALSE: the next handler, the system's own, ends the process as it would.
BOOL WINAPI onControl(DWORD) {
  DWORD left = static_cast<DWORD>(InterlockedCompareExchange(&columnsToClear, 0, 0));
  if (left > 0 && errorHandle != INVALID_HANDLE_VALUE) {
    writeAll("\r", 1);
    for (DWORD n; left > 0; left -= n) {
      n = left < sizeof blanks ? left : static_cast<DWORD>(sizeof blanks);
      writeAll(blanks, n);
    }
    writeAll("\r", 1);
  }
  return FALSE;
}

}  // namespace

void watchTerminalSignals() {
  std::memset(blanks, ' ', sizeof blanks);
  errorHandle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
  SetConsoleCtrlHandler(onControl, TRUE);
}

bool terminalSizeMayHaveChanged() {
  return true;
}

void setColumnsToClear(uint32_t columns) {
  InterlockedExchange(&columnsToClear, static_cast<LONG>(columns));
}

}  // namespace vorn
