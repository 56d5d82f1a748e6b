// The program's text on standard error, for both commands: the verbose
// line of each entry, the fixed messages, and the "vorn: " messages.
//
// What callers may rely on:
//  - A loss is something lost, skipped or refused: `reportLoss` prints it
//    and counts it, and an operation that reported a loss ends with exit
//    code 4. A note (`reportNote`) is printed the same way and not counted.
//  - Every message is one line: "vorn: ", the formatted text, a line feed.
//    Every verbose line and every message takes exactly one line: control
//    characters in the text (a name holding a line feed, an escape byte)
//    are shown as \n, \t, \r or \ooo.
//  - Lines come out in the order they were written, whichever call wrote
//    them. Verbose lines are collected and written in large blocks (line
//    by line when standard error is a terminal); everything collected is
//    written before any message, by `flushConsole`, and at exit.
//  - A status line (`showStatusLine`, on a terminal only) stands below the
//    lines; it is cleared before any of them is written, by
//    `flushConsole`, and at exit, so that no line is ever mixed with it;
//    an interrupt that ends the process clears it too
//    (platform/terminal_signals.h).
#ifndef VORN_REPORT_CONSOLE_H
#define VORN_REPORT_CONSOLE_H

#include <cstddef>
#include <cstdint>

namespace vorn {

// A verbose line; the format ends it with its own "\n".
void printVerbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A fixed text, written as it is.
void printText(const char* text);
// Bytes of the program's output on standard output, written as they are.
// When its reader has gone away (a closed pipe), the process ends there
// and then, quietly, as such a pipe ends ls or tar (streams.h:
// endForClosedOutput); any other failure is kept for `finishOutput`.
void printOutput(const char* bytes, size_t count);
// Pushes the output out, under the same rule; returns the reason (errno)
// of the first write of output that failed, or 0.
int finishOutput();

void reportLoss(const char* format, ...) __attribute__((format(printf, 1, 2)));
void reportNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For an interrupt that ends the process (platform/interrupts.h): clears
// the status line if one is shown and writes "vorn: ", `text` (taken as it
// is) and a line feed to standard error at once, on a line of its own,
// past what is collected (which goes with the process). Async-signal-safe.
void writeMessageNow(const char* text);

// Writes out the verbose lines collected so far (clearing the status line).
void flushConsole();

// Leaves out every verbose line from now on; messages are still written.
void leaveOutVerboseLines();

// Writes `text` (one line, no line feed, `columns` columns wide on the
// terminal) over the status line shown last, if any.
void showStatusLine(const char* text, size_t length, uint32_t columns);
// Whether a status line is on the terminal now (none was, or it has been
// cleared).
bool statusLineShown();
// The terminal is `columns` wide now: blanking the line shown must not
// wrap it.
void fitStatusLine(uint32_t columns);

// Losses reported since the start or the last reset.
uint64_t lossCount();
void resetLosses();

}  // namespace vorn

#endif
