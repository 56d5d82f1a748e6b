#include "extract/placing/ordered_reporter.h"

#include <cstdio>
#include <cstring>

#include "report/console.h"

namespace vorn {

void OrderedReporter::setUp(Reporter* inner, OrderedOutput* output, MakeRoom makeRoom,
                            void* owner) {
  inner_ = inner;
  output_ = output;
  makeRoom_ = makeRoom;
  owner_ = owner;
  now_ = false;
}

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
  if (output_->addText(kind, text, length)) return;
  // The text may be in the shared buffer that what is said first uses.
  std::memcpy(aside_, text, length + 1);
  while (!output_->empty() && !output_->hasRoom(1, length + 1)) makeRoom_(owner_);
  if (output_->empty())
    say(kind, aside_);
  else
    output_->addText(kind, aside_, length);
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
