// The POSIX form of an open directory, shared by the listing and the
// directory-relative calls.
#ifndef VORN_PLATFORM_POSIX_POSIX_DIRECTORY_H
#define VORN_PLATFORM_POSIX_POSIX_DIRECTORY_H

#include <dirent.h>

#include <cstdint>

#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

struct DirectoryStream {
  int fd;                // the directory; names inside it are reached with the *at calls
  DIR* dir;              // made on the first read of the listing; owns `fd` from then on
  bool failed;           // reading the listing failed
  int8_t shortReadEnds;  // shortReadEndsFilesIn: -1 not asked yet, else 0 or 1
  DirectoryEntry entry;
};

}  // namespace vorn

#endif
