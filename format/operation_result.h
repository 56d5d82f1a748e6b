// Results of the archive operations beyond the format's own values, shared
// by creation, extraction and the front end. Negative so that they never
// collide with a method byte that extraction reports.
#ifndef VORN_FORMAT_OPERATION_RESULT_H
#define VORN_FORMAT_OPERATION_RESULT_H

#include <cstdint>

namespace vorn {

constexpr int32_t kResultOk = 0;
// The operation ran to its end, but something was lost, skipped or refused;
// every case has been reported on standard error.
constexpr int32_t kResultIncomplete = -1;
// Writing the archive failed (errno holds the reason); creation stopped.
constexpr int32_t kResultArchiveWriteFailed = -2;
// Creation stopped on a compressor failure that it has reported.
constexpr int32_t kResultStopped = -3;

// Exit codes of the program.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitCannotOpen = 2;
constexpr int kExitBadArchive = 3;
constexpr int kExitIncomplete = 4;

}  // namespace vorn

#endif
