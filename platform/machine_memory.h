// How much physical memory the machine has, for the pools that size
// themselves by it.
#ifndef VORN_PLATFORM_MACHINE_MEMORY_H
#define VORN_PLATFORM_MACHINE_MEMORY_H

#include <cstdint>

namespace vorn {

// The machine's physical memory in bytes (Linux: sysconf's page count
// times the page size; Windows: GlobalMemoryStatusEx); 0 when the system
// does not say.
uint64_t physicalMemoryBytes();

}  // namespace vorn

#endif
