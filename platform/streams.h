// Start-up, and the buffered byte streams of the C library that carry an
// archive: a named file, or standard input or output for "-". Names are
// UTF-8 (Windows converts them to UTF-16 here); failures follow results.h.
#ifndef VORN_PLATFORM_STREAMS_H
#define VORN_PLATFORM_STREAMS_H

#include <cstddef>
#include <cstdio>

#include "platform/files.h"
#include "platform/results.h"

namespace vorn {

// Both builds first give every closed standard stream the null device
// (standard_streams.h); false, with nothing printed, when that fails.
// Windows: replaces argc/argv with the UTF-8 form of the UTF-16 command line
// and makes standard input and output binary; on failure prints one of the
// two start-up messages and returns false (exit code 1). POSIX: a closed
// pipe makes writes fail instead of ending the process.
bool prepareArguments(int* argc, char*** argv);

bool standardErrorIsTerminal();

// "-" gives standard input/output; anything else is opened in binary mode
// ("rb" / "wb", an existing file is truncated). Null on failure.
std::FILE* openInputFile(const char* name);
std::FILE* openOutputFile(const char* name);

// Bytes read, 0 at the end of input or on a read error.
size_t readBytes(std::FILE* stream, void* buffer, size_t capacity);
// Reads until `capacity` bytes are in the buffer or a read returns
// nothing, so a pipe delivers whole blocks like a file. Fewer bytes than
// `capacity` mean the input ended (or a read failed: `readFailed` tells).
size_t readFull(std::FILE* stream, void* buffer, size_t capacity);
// True when a read on this stream has failed (as opposed to ending).
bool readFailed(std::FILE* stream);
// kDone when every byte was taken; kFailed on a disk full, a closed pipe...
Outcome writeBytes(std::FILE* stream, const void* bytes, size_t count);
// Pushes buffered bytes to the system.
Outcome flushStream(std::FILE* stream);
FileIdentity identityOfStream(std::FILE* stream);

}  // namespace vorn

#endif
