// The archive a command line names, opened for the command: standard
// input or output for "-", else the file of that name.
//
// What callers may rely on: null means the archive cannot be used, and a
// "vorn: " message has said why (exit code 2): the system's reason when it
// cannot be opened, or that it is a terminal, which is judged on the
// opened stream, whatever its name ("-", /dev/tty, /dev/stdout). Opening
// a terminal changes nothing on it, so nothing has been read or written
// then. A refused stream is left to the exit.
#ifndef VORN_APP_ARCHIVE_STREAMS_H
#define VORN_APP_ARCHIVE_STREAMS_H

#include <cstdio>

namespace vorn {

std::FILE* openArchiveToRead(const char* name);
// An existing file of that name is truncated: callers refuse first what
// must not be (command_notes.h).
std::FILE* openArchiveToWrite(const char* name);

}  // namespace vorn

#endif
