/*
 * Passes each text either straight to the inner reporter or into the queue, by way of `add`. The
 * owner later hands queued texts to `say`, which picks the inner call by kind.
 */
#include "extract/placing/ordered_reporter.h"

#include <cstring>

namespace vorn {

// Must come first: the members have no initial values. Both objects stay the caller's.
void OrderedReporter::setUp(Reporter* inner, OrderedOutput* output) {
  inner_ = inner;
  output_ = output;
  now_ = false;
  resetLosses();
}

// Raw bytes bypass the queue, even while texts wait.
void OrderedReporter::output(const char* bytes, size_t count) {
  inner_->output(bytes, count);
}

void OrderedReporter::say(OrderedOutput::Kind kind, const char* text) {
  switch (kind) {
    case OrderedOutput::kLoss:
      inner_->lossLine(text);
      break;
    case OrderedOutput::kNote:
      inner_->noteLine(text);
      break;
    case OrderedOutput::kLine:
      inner_->verboseLine(text);
      break;
    case OrderedOutput::kPlacing:
      break;
  }
}

void OrderedReporter::add(OrderedOutput::Kind kind, const char* text) {
  if (now_ || output_->empty()) {
    say(kind, text);
    return;
  }
  size_t length = std::strlen(text);
  // A refused `addText` changes nothing, so the same text can go to `spill`.
  if (output_->addText(kind, text, length) || output_->spill(kind, text, length)) return;
  // No memory for even the spill: said now, out of its turn, rather than
  // not at all.
  say(kind, text);
}

void OrderedReporter::lossText(const char* text) {
  add(OrderedOutput::kLoss, text);
}

void OrderedReporter::noteText(const char* text) {
  add(OrderedOutput::kNote, text);
}

void OrderedReporter::lineText(const char* text) {
  add(OrderedOutput::kLine, text);
}

}  // namespace vorn
