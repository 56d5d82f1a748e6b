// Physical memory on Windows: what GlobalMemoryStatusEx reports.
#include <windows.h>

#include "platform/machine_memory.h"

namespace vorn {

uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<uint64_t>(status.ullTotalPhys);
}

}  // namespace vorn
