// The words of an extraction while files are placed on writer threads:
// a Reporter that says a text at once when nothing said earlier is still
// waiting, and otherwise adds it to the ordered output (ordered_output.h)
// behind what waits, to be said in its turn.
//
// What callers may rely on:
//  - Texts come out in the order they were given, among the placings
//    queued in the same output, whoever gives them.
//  - `sayNow` (set while the owner works through the front of the output)
//    has every text said at once: it is the front's.
//  - Saying something never retires, waits or calls back: a text that
//    finds no room in the output goes to its spill. So nothing the
//    reporter is given can run the owner's work in the middle of the
//    caller's.
#ifndef VORN_EXTRACT_PLACING_ORDERED_REPORTER_H
#define VORN_EXTRACT_PLACING_ORDERED_REPORTER_H

#include <cstddef>

#include "extract/placing/ordered_output.h"
#include "report/reporter.h"

namespace vorn {

class OrderedReporter final : public Reporter {
 public:
  void setUp(Reporter* inner, OrderedOutput* output);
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
  bool now_;
};

}  // namespace vorn

#endif
