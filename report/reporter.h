// Where a run's words go: the "vorn: " messages, the verbose lines and the
// lines of a listing. Every part that speaks is handed one Reporter when
// it is set up and keeps it: the programs pass a ConsoleReporter, an
// extraction's listing phase the ordered reporter in front of it
// (extract/placing/ordered_reporter.h), tests one that records.
//
// What callers may rely on:
//  - `loss` is something lost, skipped or refused (counted, for the exit
//    code); `note` is not counted. Both take printf formats and become one
//    message each, in the order they are called. `line` is a verbose line;
//    the format ends it with its own "\n".
//  - `output` is a listing's text for standard output, written as it is.
//  - Texts are formatted into one shared buffer of kReportSize bytes (a
//    longer text is cut there, as the console cuts its lines), never on
//    the caller's stack; the text handed to `lossText` and the others is
//    valid only during that call.
//  - `losses` counts what was reported through this reporter.
//  - Called on the main thread only.
#ifndef VORN_REPORT_REPORTER_H
#define VORN_REPORT_REPORTER_H

#include <cstddef>
#include <cstdint>

namespace vorn {

constexpr size_t kReportSize = 1 << 15;

class Reporter {
 public:
  void loss(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void output(const char* bytes, size_t count) = 0;
  // A text formatted already (not in the shared buffer), said as it is.
  void lossLine(const char* text);
  void noteLine(const char* text) { noteText(text); }
  void verboseLine(const char* text) { lineText(text); }

  uint64_t losses() const { return losses_; }
  void resetLosses() { losses_ = 0; }

 protected:
  ~Reporter() = default;
  virtual void lossText(const char* text) = 0;
  virtual void noteText(const char* text) = 0;
  virtual void lineText(const char* text) = 0;

 private:
  uint64_t losses_ = 0;
};

// The console's (console.h): messages and verbose lines on standard error,
// output on standard output.
class ConsoleReporter final : public Reporter {
 public:
  void output(const char* bytes, size_t count) override;

 protected:
  void lossText(const char* text) override;
  void noteText(const char* text) override;
  void lineText(const char* text) override;
};

}  // namespace vorn

#endif
