// How many processors the program uses (platform/thread_counts.h derives
// every pool from it): the environment variable VORN_THREADS when it is
// set, else the processors the process may run on (its affinity), at most
// kMaxThreads. The archive's bytes do not depend on the number.
#ifndef VORN_APP_THREAD_SETTING_H
#define VORN_APP_THREAD_SETTING_H

#include <cstdint>

namespace vorn {

extern const char kThreadsVariable[];  // "VORN_THREADS"
constexpr int32_t kMinThreads = 1;
constexpr int32_t kMaxThreads = 64;
// The count a VORN_THREADS value gives: decimal digits only (leading zeros
// allowed) from kMinThreads to kMaxThreads; 0 for anything else, such as
// the empty text, a sign, white space or trailing characters.
int32_t parseThreadCount(const char* text);

// The count when the variable is unset: `processors` limited to
// kMinThreads..kMaxThreads.
int32_t defaultThreadCount(int32_t processors);

// Reads the setting into `threads`. False, after printing a "vorn: "
// message that names the variable and the allowed range on standard error,
// when the variable is set to an invalid value.
bool readThreadSetting(int32_t* threads);

}  // namespace vorn

#endif
