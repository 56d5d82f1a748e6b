// Interrupts of the process: SIGINT and SIGTERM on POSIX; on Windows the
// console's control events (Ctrl-C, Ctrl-Break, the console closed).
// Each ends the process at once, unless an action is set to run first.
//
// What callers may rely on:
//  - After `catchInterrupts(action)`, the first interrupt runs `action`
//    once, then the process dies of it as it would have without the
//    action (POSIX: the signal raised again with its default action, so
//    the exit status says which; Windows: the system's own handler ends
//    the process). A signal that the process was started ignoring stays
//    ignored. `stopCatchingInterrupts` puts back what was there before.
//  - POSIX: `action` runs inside the signal handler, on a thread that does
//    not block the signals (threads started with startThread block them:
//    threads.h), at any point of that thread's work, also while it waits
//    in a system call: it may make async-signal-safe calls only. Windows:
//    it runs on a thread of the system's while the others go on.
//  - Between `holdInterrupts` and `releaseInterrupts` (on the thread that
//    catches them; they nest) `action` does not run: an interrupt that
//    comes meanwhile runs it at `releaseInterrupts` (Windows: the action
//    waits for it, and no new hold begins once an interrupt has come). So
//    what the action reads may be changed inside a hold without care for
//    what it would see half done. A hold must not wait on anything that
//    can take long.
//  - `writeErrorNow` writes to standard error at once, past the C
//    library's stream (POSIX: with write, async-signal-safe); a line feed
//    is written as the text stream writes it (Windows: CR LF).
#ifndef VORN_PLATFORM_INTERRUPTS_H
#define VORN_PLATFORM_INTERRUPTS_H

#include <cstddef>

namespace vorn {

using InterruptAction = void (*)();

void catchInterrupts(InterruptAction action);
void stopCatchingInterrupts();
void holdInterrupts();
void releaseInterrupts();
void writeErrorNow(const char* text, size_t length);

}  // namespace vorn

#endif
