// Interrupts on POSIX: a handler for SIGINT and SIGTERM that runs the
// action, or leaves it to the end of a hold, and then dies of the signal.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/interrupts.h"

namespace vorn {

namespace {

const int kSignals[] = {SIGINT, SIGTERM};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

struct Catching {
  InterruptAction action;
  struct sigaction before[kSignalCount];
  bool caught[kSignalCount];
};
Catching catching;
// Read by the handler, which runs on the thread that sets them: volatile
// and sig_atomic_t are enough, with a signal fence where order matters.
volatile sig_atomic_t held = 0;
volatile sig_atomic_t deferred = 0;  // a signal that came inside a hold

[[noreturn]] void die(int signal) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the default action of both ends the process
}

[[noreturn]] void act(int signal) {
  if (catching.action) catching.action();
  die(signal);
}

void onSignal(int signal) {
  int reason = errno;
  if (held) {
    if (!deferred) deferred = signal;
    errno = reason;
    return;
  }
  act(signal);
}

}  // namespace

void catchInterrupts(InterruptAction action) {
  catching.action = action;
  held = 0;
  deferred = 0;
  struct sigaction handler = {};
  handler.sa_handler = &onSignal;
  sigemptyset(&handler.sa_mask);
  for (int signal : kSignals) sigaddset(&handler.sa_mask, signal);
  // A hold's system calls go on after the handler has only taken note.
  handler.sa_flags = SA_RESTART;
  for (int k = 0; k < kSignalCount; ++k) {
    catching.caught[k] = false;
    if (sigaction(kSignals[k], nullptr, &catching.before[k]) != 0 ||
        catching.before[k].sa_handler == SIG_IGN)
      continue;
    catching.caught[k] = sigaction(kSignals[k], &handler, nullptr) == 0;
  }
}

void stopCatchingInterrupts() {
  for (int k = 0; k < kSignalCount; ++k) {
    if (catching.caught[k]) sigaction(kSignals[k], &catching.before[k], nullptr);
    catching.caught[k] = false;
  }
  catching.action = nullptr;
}

void holdInterrupts() {
  held = held + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void releaseInterrupts() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  held = held - 1;
  if (held == 0 && deferred) act(deferred);
}

void writeErrorNow(const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDERR_FILENO, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace vorn
