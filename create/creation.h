// The two entry operations of the create command.
//
// Both write the whole archive (header, data section, listing) to `archive`
// strictly front to back with writeBytes and never close it. `source` is
// the create command's directory argument (UTF-8); the archived root is the
// argument up to its last separator. Results (format/operation_result.h):
// kResultOk; kResultIncomplete when entries were lost or skipped (each one
// reported on standard error); kResultArchiveWriteFailed when a write to
// the archive failed (creation stops at once, errno tells why);
// kResultStopped when the compressor failed (reported).
#ifndef VORN_CREATE_CREATION_H
#define VORN_CREATE_CREATION_H

#include <cstdint>
#include <cstdio>

namespace vorn {

int32_t createStoredArchive(std::FILE* archive, const char* source);
// `windowLog` is the zstd window exponent (the front end passes 23); -1
// keeps the library's parameters for the level. `workers` is the number of
// the library's compression threads (at least 1); the archive's bytes do
// not depend on it.
int32_t createCompressedArchive(std::FILE* archive, const char* source, int32_t level,
                                int32_t windowLog, int32_t workers);

}  // namespace vorn

#endif
