// The process's three standard streams: that they are open, and the width
// of standard error's terminal.
#ifndef VORN_PLATFORM_STANDARD_STREAMS_H
#define VORN_PLATFORM_STANDARD_STREAMS_H

#include <cstdint>

namespace vorn {

// Opens the null device on each of standard input, output and error that
// the process was started without, so that no file the program opens later
// takes its place (the messages would go into an archive or an extracted
// file). Part of the start-up step (prepareArguments); false when a closed
// one cannot be given the null device.
bool openClosedStandardStreams();

// Columns of the terminal on standard error; 0 when standard error is not
// a terminal (Windows: not a console).
uint32_t standardErrorColumns();

}  // namespace vorn

#endif
