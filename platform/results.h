// How every platform call reports a failure. Nothing in platform/ prints or
// ends the process, but for a failed check in a checking build
// (platform/checks.h); a call that fails says so in its result (a named
// result, a null handle, kNoFile, or kReadFailed for a count) and leaves
// the system's reason in errno, where `lastErrorText` reads it.
#ifndef VORN_PLATFORM_RESULTS_H
#define VORN_PLATFORM_RESULTS_H

#include <cstdint>

namespace vorn {

// The result of a call that either does what it says or fails.
enum class Outcome : uint8_t { kDone, kFailed };

// The system's reason for the last failure, as text.
const char* lastErrorText();
// The text of a reason kept from errno earlier (Windows: system codes too,
// which strerror does not know). Valid until the next call of either.
const char* errorText(int reason);

// Whether a reason says that no room is left for more data: the file
// system is full (ENOSPC; Windows: the disk is full), or the quota is
// used up (EDQUOT; Windows: the disk quota is exceeded).
enum class NoRoom : uint8_t { kNo, kFull, kQuota };
NoRoom noRoomIn(int reason);

}  // namespace vorn

#endif
