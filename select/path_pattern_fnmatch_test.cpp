// The wildcard table checked against the C library's fnmatch, in the
// UTF-8 locale whose ranges are code points (Linux build only).
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "select/path_pattern.h"
#include "select/wildcard_cases_test_util.h"

namespace vorn {
namespace {

using testing::kWildcardCases;
using testing::WildcardCase;

class Utf8Locale {
 public:
  Utf8Locale() {
    const char* now = std::setlocale(LC_ALL, nullptr);
    saved_ = now ? now : "C";
    active_ = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  }
  ~Utf8Locale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_;
};

TEST(MatchWildcardsAsFnmatch, Table) {
  Utf8Locale locale;
  ASSERT_TRUE(locale.active()) << "the C.UTF-8 locale is missing";
  for (const WildcardCase& c : kWildcardCases) {
    int flags = (c.pathname ? FNM_PATHNAME : 0) | (c.escapes ? 0 : FNM_NOESCAPE);
    bool theirs = fnmatch(c.pattern, c.text, flags) == 0;
    bool ours = matchWildcards(c.pattern, std::strlen(c.pattern), c.text, std::strlen(c.text),
                               WildcardRules{c.pathname, c.escapes});
    if (c.asFnmatch) {
      EXPECT_EQ(ours, theirs) << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
      // The expected column is fnmatch's wherever the two agree.
      EXPECT_EQ(c.matches, theirs) << c.pattern << " " << c.text;
    } else {
      EXPECT_NE(ours, theirs) << "a difference that is no longer one: pattern \"" << c.pattern
                              << "\" text \"" << c.text << "\"";
    }
  }
}

// The bytes of the C locale, where no text is UTF-8 beyond ASCII: for
// ASCII rows fnmatch gives the same there.
TEST(MatchWildcardsAsFnmatch, AsciiRowsInTheCLocale) {
  for (const WildcardCase& c : kWildcardCases) {
    bool ascii = true;
    for (const char* s : {c.pattern, c.text})
      for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) ascii = false;
    if (!ascii) continue;
    int flags = (c.pathname ? FNM_PATHNAME : 0) | (c.escapes ? 0 : FNM_NOESCAPE);
    EXPECT_EQ(fnmatch(c.pattern, c.text, flags) == 0, c.matches) << c.pattern << " " << c.text;
  }
}

}  // namespace
}  // namespace vorn
