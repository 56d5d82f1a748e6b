// The byte copier: input window to output window, unchanged.
#ifndef VORN_CORO_COPY_STAGE_H
#define VORN_CORO_COPY_STAGE_H

#include "coro/coroutine.h"

namespace vorn {

struct CopyStage : Coroutine {
  void run();
};

}  // namespace vorn

#endif
