// Two stages run as one: A reads the pipe's input, B writes the pipe's
// output, and A's output reaches B through `intermediate` without a copy.
//
// What callers may rely on:
//  - The pipe yields kNeedInput through its input window and kOutputFull
//    through its output window, like any stage; the children's own codes
//    (3, 4) never leave the pipe.
//  - B writes straight into the pipe owner's output buffer.
//  - When A finishes in the middle of a block, the pipe's input window is
//    left covering exactly the bytes A did not take.
//  - Every start of the body makes both children fresh.
#ifndef VORN_CORO_PIPE_STAGE_H
#define VORN_CORO_PIPE_STAGE_H

#include <cstdint>

#include "coro/coroutine.h"
#include "coro/window_ops.h"

namespace vorn {

template <class A, class B>
struct PipeStage : Coroutine {
  A childA;
  B childB;
  uint8_t intermediate[kBlockSize];

  void run();

 private:
  void resetOutputOfA() { childA.output().cover(intermediate, kBlockSize); }
};

template <class A, class B>
void PipeStage<A, B>::run() {
  BufferWindow* in = &input();
  BufferWindow* out = &output();
  initCoroutine(&childA);
  initCoroutine(&childB);
  resetOutputOfA();
  childB.output().cur = childB.output().begin = out->cur;
  childB.output().end = out->end;
  childB.setBody(&B::run);
  resume(&childB);  // B finds its input empty and stops

  bool fedA = false;    // A has been given input from our window
  bool endedA = false;  // A has been given the end of input
  for (;;) {
    childA.setBody(&A::run);
    int32_t lastA = resume(&childA);
    if (lastA == kNeedInput) {
      if (feedChild(&childA, in))
        fedA = true;
      else
        endedA = true;
      continue;
    }
    if (lastA != kDone && lastA != kOutputFull) continue;  // A's own code: dropped
    if (lastA == kDone) {
      // Give back what A did not consume.
      if (endedA)
        in->cur = in->end;
      else if (fedA)
        in->cur = childA.input().cur;
    }
    uint32_t n = childA.output().filled();
    if (n > 0)
      childB.input().cover(childA.output().begin, n);
    else
      signalEndOfInput(&childB);
    for (;;) {
      childB.setBody(&B::run);
      int32_t codeB = resume(&childB);
      if (codeB == kOutputFull) {
        out->cur = out->end = childB.output().cur;
        do {
          yield(this, out->id);
        } while (out->exhausted());
        childB.output().cur = childB.output().begin = out->cur;
        childB.output().end = out->end;
        continue;
      }
      if (codeB == kNeedInput && lastA == kDone) {
        signalEndOfInput(&childB);
        continue;
      }
      if (codeB == kDone || lastA == kDone) {
        out->begin = childB.output().begin;
        out->cur = childB.output().cur;
        out->end = childB.output().cur;
        return;
      }
      resetOutputOfA();
      break;
    }
  }
}

}  // namespace vorn

#endif
