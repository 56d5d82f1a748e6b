// Test-only: a Reporter that keeps what it is told, so that a part's
// messages and listing lines can be checked without the console.
#ifndef VORN_EXTRACT_RECORDING_REPORTER_TEST_UTIL_H
#define VORN_EXTRACT_RECORDING_REPORTER_TEST_UTIL_H

#include <string>
#include <vector>

#include "extract/reporter.h"

namespace vorn {
namespace testing {

class RecordingReporter final : public Reporter {
 public:
  std::vector<std::string> losses;
  std::vector<std::string> notes;
  std::string printed;  // what `output` was given

  void output(const char* bytes, size_t count) override { printed.append(bytes, count); }
  void clear() {
    losses.clear();
    notes.clear();
    printed.clear();
  }

 protected:
  void lossText(const char* text) override { losses.emplace_back(text); }
  void noteText(const char* text) override { notes.emplace_back(text); }
};

}  // namespace testing
}  // namespace vorn

#endif
