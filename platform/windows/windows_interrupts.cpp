// Interrupts on Windows: a console control handler, which the system runs
// on a thread of its own; it waits for a hold to end, runs the action and
// hands the event on to the system's handler, which ends the process.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/interrupts.h"

namespace vorn {

namespace {

std::atomic<InterruptAction> action{nullptr};
// A hold and an interrupt each say so first and then look at the other
// (sequentially consistent): at least one of them sees the other, so the
// action never runs inside a hold.
std::atomic<int> held{0};
std::atomic<int> interrupted{0};

BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (interrupted.exchange(1) != 0) {
    // A second event: the first one's action is at work, and ends the
    // process when it is done.
    for (;;) Sleep(INFINITE);
  }
  while (held.load() != 0) Sleep(1);
  InterruptAction run = action.load();
  if (run) run();
  return FALSE;
}

}  // namespace

void catchInterrupts(InterruptAction newAction) {
  action.store(newAction);
  held.store(0);
  interrupted.store(0);
  SetConsoleCtrlHandler(&onControl, TRUE);
}

void stopCatchingInterrupts() {
  SetConsoleCtrlHandler(&onControl, FALSE);
  action.store(nullptr);
}

void holdInterrupts() {
  int before = held.fetch_add(1);
  if (before == 0 && interrupted.load() != 0) {
    // The action waits for no hold to end: this thread goes no further
    // while it works and the process ends.
    held.fetch_sub(1);
    for (;;) Sleep(INFINITE);
  }
}

void releaseInterrupts() {
  held.fetch_sub(1);
}

void writeErrorNow(const char* text, size_t length) {
  HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
  // Each line feed as CR LF, as standard error's text stream writes it.
  char piece[512];
  size_t used = 0;
  for (size_t i = 0; i <= length; ++i) {
    bool end = i == length;
    if (!end && text[i] == '\n') piece[used++] = '\r';
    if (!end) piece[used++] = text[i];
    if (end || used + 2 > sizeof piece) {
      DWORD put = 0;
      if (used > 0) WriteFile(out, piece, static_cast<DWORD>(used), &put, nullptr);
      used = 0;
    }
  }
}

}  // namespace vorn
