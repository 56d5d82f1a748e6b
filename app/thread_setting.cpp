#include "app/thread_setting.h"

#include <cstdio>
#include <cstdlib>

#include "platform/processors.h"
#include "report/console.h"

namespace vorn {

const char kThreadsVariable[] = "VORN_THREADS";

int32_t parseThreadCount(const char* text) {
  if (*text == '\0') return 0;
  int32_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    // Past the range it stays past it; stopping here also rules out overflow.
    if (value > kMaxThreads) return 0;
  }
  return value >= kMinThreads ? value : 0;
}

int32_t defaultThreadCount(int32_t processors) {
  if (processors < 1) return 1;
  return processors < kMaxThreads ? processors : kMaxThreads;
}

bool readThreadSetting(int32_t* threads) {
  const char* text = std::getenv(kThreadsVariable);
  if (!text) {
    *threads = defaultThreadCount(availableProcessorCount());
    return true;
  }
  *threads = parseThreadCount(text);
  if (*threads != 0) return true;
  // Not a loss: nothing has run yet, and the exit code is the usage one.
  reportNote("%s must be a whole number from %d to %d, not \"%s\"", kThreadsVariable,
             static_cast<int>(kMinThreads), static_cast<int>(kMaxThreads), text);
  return false;
}

}  // namespace vorn
