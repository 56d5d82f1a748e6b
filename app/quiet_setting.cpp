#include "app/quiet_setting.h"

#include <cstdlib>
#include <cstring>

#include "report/console.h"

namespace vorn {

const char kQuietVariable[] = "VORN_QUIET";

QuietSetting parseQuietSetting(const char* text) {
  if (std::strcmp(text, "0") == 0) return QuietSetting::kVerbose;
  if (std::strcmp(text, "1") == 0) return QuietSetting::kQuiet;
  return QuietSetting::kInvalid;
}

bool readQuietSetting(bool* quiet) {
  const char* text = std::getenv(kQuietVariable);
  QuietSetting setting = text ? parseQuietSetting(text) : QuietSetting::kVerbose;
  *quiet = setting == QuietSetting::kQuiet;
  if (setting != QuietSetting::kInvalid) return true;
  // Not a loss: nothing has run yet, and the exit code is the usage one.
  reportNote("%s must be 0 or 1, not \"%s\"", kQuietVariable, text);
  return false;
}

}  // namespace vorn
