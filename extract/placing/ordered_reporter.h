// The words of an extraction while files are placed on writer threads:
// a Reporter that says a text at once when nothing said earlier is still
// waiting, and otherwise adds it to the ordered output (ordered_output.h)
// behind what waits, to be said in its turn; verbose lines the same way.
//
// What callers may rely on:
//  - Texts come out in the order they were given, among the placings
//    queued in the same output, whoever gives them.
//  - `sayNow` (set while the owner works through the front of the output)
//    has every text said at once: it is the front's.
//  - When the output has no room, `makeRoom` (the owner's) is called to
//    say the oldest entries first; the text is kept aside meanwhile.
#ifndef VORN_EXTRACT_PLACING_ORDERED_REPORTER_H
#define VORN_EXTRACT_PLACING_ORDERED_REPORTER_H

#include <cstddef>

#include "extract/placing/ordered_output.h"
#include "report/reporter.h"

namespace vorn {

class OrderedReporter final : public Reporter {
 public:
  using MakeRoom = void (*)(void* owner);
  void setUp(Reporter* inner, OrderedOutput* output, MakeRoom makeRoom, void* owner);
  void sayNow(bool now) { now_ = now; }

  void output(const char* bytes, size_t count) override;
  // Says an entry's text (not a placing) as it would have been said.
  void say(OrderedOutput::Kind kind, const char* text);

 protected:
  void lossText(const char* text) override;
  void noteText(const char* text) override;
  void lineText(const char* text) override;

 private:
  void add(OrderedOutput::Kind kind, const char* text);

  Reporter* inner_;
  OrderedOutput* output_;
  MakeRoom makeRoom_;
  void* owner_;
  bool now_;
  char aside_[kReportSize];
};

}  // namespace vorn

#endif
