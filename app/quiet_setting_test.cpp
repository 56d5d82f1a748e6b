/*
 * Checks that parseQuietSetting compares the whole text, passing strings directly so that the
 * environment plays no part.
 */
#include "app/quiet_setting.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

struct QuietCase {
  const char* text;
  QuietSetting setting;
};

TEST(ParseQuietSetting, ExactlyZeroOrOne) {
  // A numeric parse would let "01", "+1" and " 1" through. The empty text is invalid too, unlike
  // an unset variable, which readQuietSetting takes as verbose.
  const QuietCase cases[] = {
      {"0", QuietSetting::kVerbose},    {"1", QuietSetting::kQuiet},
      {"", QuietSetting::kInvalid},     {"00", QuietSetting::kInvalid},
      {"01", QuietSetting::kInvalid},   {"2", QuietSetting::kInvalid},
      {" 1", QuietSetting::kInvalid},   {"1 ", QuietSetting::kInvalid},
      {"1\n", QuietSetting::kInvalid},  {"+1", QuietSetting::kInvalid},
      {"-1", QuietSetting::kInvalid},   {"yes", QuietSetting::kInvalid},
      {"true", QuietSetting::kInvalid}, {"on", QuietSetting::kInvalid},
      {"１", QuietSetting::kInvalid},  // a full-width digit
  };
  for (const QuietCase& c : cases)
    EXPECT_EQ(parseQuietSetting(c.text), c.setting) << '"' << c.text << '"';
}

}  // namespace
}  // namespace vorn
