/*
 * Routes each text of an extraction either straight to the inner reporter or into the ordered
 * output behind what already waits there. line, lossText and noteText all pass through add, which
 * makes that choice, and say turns a text's kind back into the matching call. setUp must come
 * before any other call, since it gives the pointers and the flag their first values.
 */
#include "extract/replay/ordered_reporter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"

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
      // A path in the text may hold a percent sign, so the text is never used as the format
      // itself.
      printVerbose("%s", text);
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
  // An empty output means nothing is left to wait behind, so the text is said directly. A text
  // larger than the whole text ring ends up here too.
  if (output_->empty())
    say(kind, aside_);
  else
    output_->addText(kind, aside_, length);
}

void OrderedReporter::line(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(line_, sizeof line_, format, args);
  va_end(args);
  add(OrderedOutput::kLine, line_);
}

void OrderedReporter::lossText(const char* text) {
  add(OrderedOutput::kLoss, text);
}

void OrderedReporter::noteText(const char* text) {
  add(OrderedOutput::kNote, text);
}

}  // namespace vorn
