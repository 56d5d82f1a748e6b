// Open directories on POSIX: a descriptor for the *at calls, and a listing
// made from it on demand (readdir, with the kind from d_type).
#include "platform/posix/posix_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace vorn {

namespace {

DirectoryStream* wrap(int fd) {
  DirectoryStream* stream = new (std::nothrow) DirectoryStream;
  if (!stream) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  stream->fd = fd;
  stream->dir = nullptr;
  stream->failed = false;
  return stream;
}

}  // namespace

DirectoryStream* openDirectory(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? nullptr : wrap(fd);
}

DirectoryStream* openDirectoryIn(DirectoryStream* parent, const char* name, LinkRule rule,
                                 OpenResult* result) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (rule == LinkRule::kRefuse ? O_NOFOLLOW : 0);
  int fd = openat(parent->fd, name, flags);
  if (fd >= 0) {
    *result = OpenResult::kOpened;
    return wrap(fd);
  }
  int reason = errno;
  if (reason == ENOENT) {
    *result = OpenResult::kMissing;
  } else if (reason == ELOOP || reason == ENOTDIR) {
    // Tell a link from a file: O_NOFOLLOW fails on a link with ELOOP, but
    // O_DIRECTORY on a link to a file may say ENOTDIR first.
    struct stat st;
    bool link = fstatat(parent->fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    *result = link ? OpenResult::kLink : OpenResult::kNotDirectory;
  } else {
    *result = OpenResult::kFailed;
  }
  errno = reason;
  return nullptr;
}

DirectoryEntry* readDirectoryEntry(DirectoryStream* stream) {
  if (!stream->dir) {
    stream->dir = fdopendir(stream->fd);
    if (!stream->dir) {
      stream->failed = true;
      return nullptr;
    }
  }
  errno = 0;
  struct dirent* d = readdir(stream->dir);
  if (!d) {
    stream->failed = errno != 0;
    return nullptr;
  }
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

bool listingFailed(DirectoryStream* stream) {
  return stream->failed;
}

int closeDirectory(DirectoryStream* stream) {
  if (!stream) {
    errno = EINVAL;
    return -1;
  }
  if (stream->dir)
    closedir(stream->dir);
  else
    close(stream->fd);
  delete stream;
  return 0;
}

FileIdentity identityOfDirectory(DirectoryStream* stream) {
  struct stat st;
  if (fstat(stream->fd, &st) != 0) return FileIdentity{0, 0, false};
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

}  // namespace vorn
