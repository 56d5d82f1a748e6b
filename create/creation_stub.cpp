/*
 * Does nothing: both operations return 0 and leave the archive untouched.
 */
#include "create/creation.h"
namespace vorn {
int32_t createStoredArchive(std::FILE*, const char*) { return 0; }
int32_t createCompressedArchive(std::FILE*, const char*, int32_t, int32_t) { return 0; }
}  // namespace vorn
