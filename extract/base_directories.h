// Creating the base directory of an extraction and every prefix of it.
#ifndef VORN_EXTRACT_BASE_DIRECTORIES_H
#define VORN_EXTRACT_BASE_DIRECTORIES_H

#include <cstdint>

namespace vorn {

// `copy` has room for `capacity` bytes and receives the base text; the base
// must fit with its NUL. Every prefix that ends before a '/', a '\\' or the
// end of the text is created, except a prefix ending in ':' (a drive) and
// the empty one. Failures (mostly: it exists) are not examined.
void makeBaseDirectories(const char* base, char* copy, uint32_t capacity);

}  // namespace vorn

#endif
