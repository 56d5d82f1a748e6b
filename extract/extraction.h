// The entry operations of the extract command.
//
// `extractArchive` with method 0 reads and checks the header: a signature
// mismatch gives 3; a method byte other than 'Z' is returned as it is (0
// when the archive ends right after the signature) with nothing created;
// a 'Z' archive is extracted under `base`. `extractStoredArchive` with
// method 'C' extracts a stored archive from the current position. A method
// that is neither 0 nor the operation's own is returned at once.
// After an extraction that ran to its end the result is kResultOk, or
// kResultIncomplete when something was lost, skipped or refused (each case
// reported on standard error). The archive stream is never closed.
#ifndef VORN_EXTRACT_EXTRACTION_H
#define VORN_EXTRACT_EXTRACTION_H

#include <cstdint>
#include <cstdio>

namespace vorn {

int32_t extractArchive(std::FILE* archive, const char* base, int32_t method);
int32_t extractStoredArchive(std::FILE* archive, const char* base, int32_t method);

}  // namespace vorn

#endif
