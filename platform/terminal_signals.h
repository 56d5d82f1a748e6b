// The signals that concern a status line on standard error's terminal: a
// change of the terminal's size, and an interrupt (Ctrl-C) or a request to
// terminate, which must not leave the line standing on the screen.
//
// What callers may rely on:
//  - Nothing is installed before `watchTerminalSignals`.
//  - POSIX: after it, SIGWINCH only sets a flag. SIGINT and SIGTERM (each
//    unless it was ignored when the call came) write "\r", the number of
//    spaces `setColumnsToClear` gave last and "\r" to standard error, then
//    end the process by the same signal with its default action, so that
//    its exit status is the signal's. The handlers only write bytes
//    prepared ahead: they are async-signal-safe.
//  - Windows: a console control handler (Ctrl-C, Ctrl-Break, the console
//    closed) writes the same blanks, then lets the system end the process
//    as it would have.
#ifndef VORN_PLATFORM_TERMINAL_SIGNALS_H
#define VORN_PLATFORM_TERMINAL_SIGNALS_H

#include <cstdint>

namespace vorn {

void watchTerminalSignals();

// Whether the terminal's size may have changed since the last call.
// POSIX: a SIGWINCH came. Windows: always (the console's width is a cheap
// call to read again).
bool terminalSizeMayHaveChanged();

// The columns of the status line shown now, which an interrupt blanks;
// 0 when none is shown.
void setColumnsToClear(uint32_t columns);

}  // namespace vorn

#endif
