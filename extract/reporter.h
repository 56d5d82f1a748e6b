// Where extraction's words go: the "vorn: " messages and the lines of a
// listing. The program passes a ConsoleReporter (platform/console.h);
// tests pass one that records, so that what a part says can be checked
// without the global console.
//
// What callers may rely on:
//  - `loss` is something lost, skipped or refused (the console counts it
//    for the exit code); `note` is not counted. Both take printf formats
//    and become one message each, in the order they are called.
//  - `output` is a listing's text for standard output, written as it is.
//  - Texts are formatted into one shared buffer of kReportSize bytes (a
//    longer text is cut there, as the console cuts its lines), never on
//    the caller's stack.
#ifndef VORN_EXTRACT_REPORTER_H
#define VORN_EXTRACT_REPORTER_H

#include <cstddef>

namespace vorn {

constexpr size_t kReportSize = 1 << 15;

class Reporter {
 public:
  void loss(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void output(const char* bytes, size_t count) = 0;
  // A text formatted already (not in the shared buffer), said as it is.
  void lossLine(const char* text) { lossText(text); }
  void noteLine(const char* text) { noteText(text); }

 protected:
  ~Reporter() = default;
  virtual void lossText(const char* text) = 0;
  virtual void noteText(const char* text) = 0;
};

class ConsoleReporter final : public Reporter {
 public:
  void output(const char* bytes, size_t count) override;

 protected:
  void lossText(const char* text) override;
  void noteText(const char* text) override;
};

}  // namespace vorn

#endif
