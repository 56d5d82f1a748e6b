// Creating the base directory of an extraction and every prefix of it.
#ifndef VORN_EXTRACT_BASE_DIRECTORIES_H
#define VORN_EXTRACT_BASE_DIRECTORIES_H

#include <cstdint>

namespace vorn {

// `copy` has room for `capacity` bytes and receives the base text; the base
// must fit with its NUL. Every prefix that ends before a '/', a '\\' or the
// end of the text is created, except a prefix ending in ':' (a drive) and
// the empty one. The failures of the prefixes (mostly: it exists) are not
// examined; returns the reason (errno) why the last one, the base itself,
// could not be made, 0 when it was made, was there already or is a drive
// (ENAMETOOLONG when the base does not fit the copy).
int makeBaseDirectories(const char* base, char* copy, uint32_t capacity);

}  // namespace vorn

#endif
