// Directory listing on POSIX: opendir/readdir with the kind from d_type.
#include <dirent.h>

#include <cerrno>
#include <new>

#include "platform/platform.h"

namespace vorn {

struct DirectoryStream {
  DIR* dir;
  DirectoryEntry entry;
};

DirectoryStream* openDirectory(const char* path) {
  DIR* dir = opendir(path);
  if (!dir) return nullptr;
  DirectoryStream* stream = new (std::nothrow) DirectoryStream;
  if (!stream) {
    closedir(dir);
    errno = ENOMEM;
    return nullptr;
  }
  stream->dir = dir;
  return stream;
}

DirectoryEntry* readDirectoryEntry(DirectoryStream* stream) {
  struct dirent* d = readdir(stream->dir);
  if (!d) return nullptr;
  stream->entry.name = d->d_name;
  stream->entry.special = false;
  switch (d->d_type) {
    case DT_DIR:
      stream->entry.kind = kEntryDirectory;
      break;
    case DT_LNK:
      stream->entry.kind = kEntryLink;
      break;
    case DT_UNKNOWN:
      stream->entry.kind = kEntryUnknown;
      break;
    case DT_REG:
      stream->entry.kind = kEntryOther;
      break;
    default:  // pipes, sockets, devices
      stream->entry.kind = kEntryOther;
      stream->entry.special = true;
      break;
  }
  return &stream->entry;
}

int closeDirectory(DirectoryStream* stream) {
  if (!stream) {
    errno = EINVAL;
    return -1;
  }
  closedir(stream->dir);
  delete stream;
  return 0;
}

}  // namespace vorn
