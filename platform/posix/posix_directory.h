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
  int fd;             // the directory; names inside it are reached with the *at calls
  DIR* dir;           // made on the first read of the listing; owns `fd` from then on
  bool failed;        // reading the listing failed
  int8_t exactSizes;  // exactSizesOn: -1 not asked yet, else 0 or 1
  uint64_t device;    // the directory's own, once exactSizes is known
  int8_t onFuse;      // identitiesAreStable, scratchFilesWorkIn: -1 not asked yet, else 0 or 1
  DirectoryEntry entry;
};

// Whether a regular file on `device` opened in `dir` has its true length
// as its size, and a short read only at its end (InputFile::sizeIsExact);
// the directory's file system is asked once.
bool exactSizesOn(DirectoryStream* dir, uint64_t device);

#ifdef __linux__
// linkFileIn's way for a process without the privilege to link a
// descriptor itself (exposed for its test): the file's /proc/self/fd path.
Outcome linkByProcPathIn(FileHandle file, DirectoryStream* dir, const char* name);
#endif

}  // namespace vorn

#endif
