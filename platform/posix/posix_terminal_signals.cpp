// The status line's signals on POSIX: flags and prepared bytes only, as a
// handler may do nothing else safely.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/terminal_signals.h"

namespace vorn {

namespace {

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t columnsToClear = 0;
char blanks[256];

void writeAll(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(STDERR_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void onResize(int) {
  resized = 1;
}

// Installed with SA_RESETHAND: the action is the default one again, and
// the signal raised here ends the process as soon as the handler returns.
void onEnd(int signal) {
  int saved = errno;
  size_t left = static_cast<size_t>(columnsToClear);
  if (left > 0) {
    writeAll("\r", 1);
    for (size_t n; left > 0; left -= n) {
      n = left < sizeof blanks ? left : sizeof blanks;
      writeAll(blanks, n);
    }
    writeAll("\r", 1);
  }
  raise(signal);
  errno = saved;
}

void install(int signal, void (*handler)(int), int flags) {
  struct sigaction old;
  if (sigaction(signal, nullptr, &old) != 0) return;
  // An interrupt ignored by whoever started us (a background job) stays so.
  if (old.sa_handler == SIG_IGN) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on: a resize must not fail a read.
  action.sa_flags = SA_RESTART | flags;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void watchTerminalSignals() {
  std::memset(blanks, ' ', sizeof blanks);
  install(SIGWINCH, onResize, 0);
  install(SIGINT, onEnd, SA_RESETHAND);
  install(SIGTERM, onEnd, SA_RESETHAND);
}

bool terminalSizeMayHaveChanged() {
  if (!resized) return false;
  resized = 0;
  return true;
}

void setColumnsToClear(uint32_t columns) {
  columnsToClear = static_cast<sig_atomic_t>(columns);
}

}  // namespace vorn
