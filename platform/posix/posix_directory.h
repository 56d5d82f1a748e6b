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
  int fd;           // the directory; names inside it are reached with the *at calls
  DIR* dir;         // made on the first read of the listing; owns `fd` from then on
  bool failed;      // reading the listing failed
  int8_t sizes;     // a SizeRule of the directory's file system, -1 not asked yet
  uint64_t device;  // the directory's own, once `sizes` is known
  int8_t onFuse;    // identitiesAreStable, scratchFilesWorkIn: -1 not asked yet, else 0 or 1
  DirectoryEntry entry;
};

// What the size of a regular file tells (InputFile::sizeIsExact and
// sizeIsMadeUp).
enum class SizeRule : int8_t {
  kLength,  // its length at the open; a read may stop short before the end
  kExact,   // its length, and a short read comes only at the end
  kMadeUp,  // nothing: the file is read to its end
};

// The rule of a regular file on `device`, opened in `dir` as `fd`: the
// directory's file system is asked once; a file on another device, which
// the directory's file system says nothing about, is asked on its own
// whether its sizes are made up (else they are lengths).
SizeRule sizeRuleOf(DirectoryStream* dir, uint64_t device, int fd);

#ifdef __linux__
// linkFileIn's way for a process without the privilege to link a
// descriptor itself (exposed for its test): the file's /proc/self/fd path.
Outcome linkByProcPathIn(FileHandle file, DirectoryStream* dir, const char* name);
#endif

}  // namespace vorn

#endif
