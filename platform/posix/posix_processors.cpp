// Processor count on Linux: the affinity mask, which taskset, cgroup cpusets
// and container limits narrow, rather than the machine's total.
#include <sched.h>
#include <unistd.h>

#include "platform/processors.h"

namespace vorn {

int32_t availableProcessorCount() {
  cpu_set_t set;
  // A machine with more processors than a cpu_set_t holds fails the call;
  // the online count is the next best answer then.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32_t>(online) : 1;
}

}  // namespace vorn
