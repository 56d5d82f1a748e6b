// Whether the verbose lines are written: the environment variable
// VORN_QUIET. Unset or "0", every entry gets its line; "1" leaves out the
// verbose lines and the status line, while every "vorn: " message and the
// fixed messages are still written (for scripts that want only those).
#ifndef VORN_APP_QUIET_SETTING_H
#define VORN_APP_QUIET_SETTING_H

namespace vorn {

extern const char kQuietVariable[];  // "VORN_QUIET"

enum class QuietSetting { kVerbose, kQuiet, kInvalid };

// The setting a VORN_QUIET value gives: exactly "0" or "1"; anything else
// (the empty text, "yes", " 1", "01") is invalid.
QuietSetting parseQuietSetting(const char* text);

// Reads the setting into `quiet`. False, after printing a "vorn: " message
// that names the variable and its values on standard error, when the
// variable is set to an invalid value.
bool readQuietSetting(bool* quiet);

}  // namespace vorn

#endif
