// Test-only: a Reporter that keeps what it is told, so that a part's
// messages and listing lines can be checked without the console.
#ifndef VORN_REPORT_RECORDING_REPORTER_TEST_UTIL_H
#define VORN_REPORT_RECORDING_REPORTER_TEST_UTIL_H

#include <string>
#include <vector>

#include "report/reporter.h"

namespace vorn {
namespace testing {

class RecordingReporter final : public Reporter {
 public:
  std::vector<std::string> losses;
  std::vector<std::string> notes;
  std::vector<std::string> lines;  // verbose lines, each with its "\n"
  std::string printed;             // what `output` was given

  void output(const char* bytes, size_t count) override { printed.append(bytes, count); }
  void clear() {
    losses.clear();
    notes.clear();
    lines.clear();
    printed.clear();
  }

 protected:
  void lossText(const char* text) override { losses.emplace_back(text); }
  void noteText(const char* text) override { notes.emplace_back(text); }
  void lineText(const char* text) override { lines.emplace_back(text); }
};

}  // namespace testing
}  // namespace vorn

#endif
