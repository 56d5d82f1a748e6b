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

}  // namespace vorn

#endif
