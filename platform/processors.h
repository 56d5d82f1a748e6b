// The processors this process may run on.
#ifndef VORN_PLATFORM_PROCESSORS_H
#define VORN_PLATFORM_PROCESSORS_H

#include <cstdint>

namespace vorn {

// How many processors this process may run on (Linux: its affinity mask;
// Windows: its affinity mask, else the system's count); at least 1.
int32_t availableProcessorCount();

}  // namespace vorn

#endif
