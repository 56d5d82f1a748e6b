/*
 * Both entry points return 0 without touching the archive or the base.
 */
#include "extract/extraction.h"
namespace vorn {
int32_t extractArchive(std::FILE*, const char*, int32_t) { return 0; }
int32_t extractStoredArchive(std::FILE*, const char*, int32_t) { return 0; }
}  // namespace vorn
