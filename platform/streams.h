// Start-up, and the streams that carry an archive: a named file, or
// standard input or output for "-", opened by the C library. Names are
// UTF-8 (Windows converts them to UTF-16 here); failures follow results.h.
//
// An archive's bytes go through the stream's descriptor (handle) in the
// sizes the callers give, never through the library's buffer: the callers
// read and write whole blocks at block-aligned offsets, and the system
// sees exactly those. A stream without a descriptor (one in memory, in
// tests) goes through the library.
#ifndef VORN_PLATFORM_STREAMS_H
#define VORN_PLATFORM_STREAMS_H

#include <cstddef>
#include <cstdint>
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
// Whether `stream` reaches a terminal (Windows: a console; the NUL device,
// which the runtime takes for a terminal, is none).
bool streamIsTerminal(std::FILE* stream);
// Whether the write that failed last, through the C library or this
// layer, found a pipe whose reader has gone (POSIX: EPIPE; Windows: also
// the system's codes of a pipe closed or not connected, which the runtime
// reports as EINVAL).
bool writeFoundReaderGone();
// Ends the process as a closed pipe ends a program that leaves SIGPIPE
// alone (ls, tar): POSIX: by SIGPIPE with its default action. Windows,
// which has no such signal: exit code 141, the status a POSIX shell shows
// for it. Nothing the C library holds for the streams is written.
[[noreturn]] void endForClosedOutput();

// "-" gives standard input/output; anything else is opened in binary mode
// ("rb" / "wb", an existing file is truncated). Null on failure.
std::FILE* openInputFile(const char* name);
std::FILE* openOutputFile(const char* name);

// Bytes read by one read of the system, 0 at the end of input or on a read
// error.
size_t readBytes(std::FILE* stream, void* buffer, size_t capacity);
// Reads until `capacity` bytes are in the buffer or a read returns
// nothing, so a pipe delivers whole blocks like a file. Fewer bytes than
// `capacity` mean the input ended (or a read failed: `readFailed` tells).
size_t readFull(std::FILE* stream, void* buffer, size_t capacity);
// True when a read on this stream has failed (as opposed to ending).
bool readFailed(std::FILE* stream);
// kDone when every byte was taken; kFailed on a disk full, a closed pipe...
Outcome writeBytes(std::FILE* stream, const void* bytes, size_t count);
// Pushes what the library may hold to the system (nothing, for the bytes
// written above).
Outcome flushStream(std::FILE* stream);
// The descriptor (Windows: the handle) of `stream`, or kNoFile for a
// stream that has none.
FileHandle handleOfStream(std::FILE* stream);
FileIdentity identityOfStream(std::FILE* stream);

// Where a regular file's stream stands, so that what follows can be read
// again (`returnToMark`); false for a stream whose bytes come once (a
// pipe, a terminal, a device) or that has no descriptor.
bool markStream(std::FILE* stream, uint64_t* mark);
// Goes back to `mark` and forgets a failed read; false when that fails.
bool returnToMark(std::FILE* stream, uint64_t mark);

}  // namespace vorn

#endif
