// Checks of what only comments could state otherwise (who may touch what,
// and when): on in the checking builds, nothing at all in releases.
#ifndef VORN_PLATFORM_CHECKS_H
#define VORN_PLATFORM_CHECKS_H

#include <cstdio>
#include <cstdlib>

#ifdef VORN_CHECKS
#define VORN_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
#else
#define VORN_CHECK(condition) \
  do {                        \
  } while (0)
#endif

#endif
