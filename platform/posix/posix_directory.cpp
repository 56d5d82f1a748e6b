// Open directories on POSIX: a descriptor for the *at calls, and a listing
// made from it on demand (readdir, with the kind from d_type).
#include "platform/posix/posix_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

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
  stream->sizes = -1;
  stream->device = 0;
  stream->stableIdentities = -1;
  return stream;
}

#ifdef __linux__
// Magic numbers that linux/magic.h does not give.
constexpr unsigned long kConfigfsMagic = 0x62656570;
constexpr unsigned long kFusectlMagic = 0x65735543;
constexpr unsigned long kMqueueMagic = 0x19800202;
#endif

// What the sizes of the regular files of `fd`'s file system tell. Exact:
// local disk and memory file systems, whose files have their true length
// as their size and whose reads stop short only at the end. Made up: the
// kernel's pseudo file systems, whose files are made as they are read and
// report 0 (proc, debugfs, tracefs, cgroup) or a page (sys, configfs)
// whatever they hold. Lengths: the rest, on purpose network and FUSE file
// systems (a server may answer a read in pieces) and overlays (their
// layers may be any of these).
SizeRule sizeRuleOfFileSystem(int fd) {
#ifdef __linux__
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return SizeRule::kLength;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return SizeRule::kExact;
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BPF_FS_MAGIC:
    case BINFMTFS_MAGIC:
    case kConfigfsMagic:
    case kFusectlMagic:
    case kMqueueMagic:
      return SizeRule::kMadeUp;
    default:
      return SizeRule::kLength;
  }
#else
  (void)fd;
  return SizeRule::kLength;
#endif
}

// The rule of the directory's own file system, asked once.
SizeRule directorySizes(DirectoryStream* dir) {
  if (dir->sizes < 0) {
    struct stat st;
    bool known = fstat(dir->fd, &st) == 0;
    dir->device = known ? static_cast<uint64_t>(st.st_dev) : 0;
    SizeRule rule = known ? sizeRuleOfFileSystem(dir->fd) : SizeRule::kLength;
    dir->sizes = static_cast<int8_t>(rule);
  }
  return static_cast<SizeRule>(dir->sizes);
}

// FUSE's libfuse high-level interface numbers nodes by path unless the
// file system asks for its own inode numbers, which it cannot be asked
// whether it did: any FUSE mount is taken as numbering by path.
constexpr unsigned long kFuseMagic = 0x65735546;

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
  stream->entry.index = static_cast<uint64_t>(d->d_ino);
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

// A file on another device than its directory is a mount of its own (a
// device or a proc file bound over the name, say) or reached through a
// link: what its directory's file system promises says nothing about it,
// and only a made-up size is worth the question (it changes what a short
// file means).
SizeRule sizeRuleOf(DirectoryStream* dir, uint64_t device, int fd) {
  SizeRule own = directorySizes(dir);
  if (dir->device == device) return own;
  return sizeRuleOfFileSystem(fd) == SizeRule::kMadeUp ? SizeRule::kMadeUp : SizeRule::kLength;
}

bool identitiesAreStable(DirectoryStream* dir) {
  if (dir->stableIdentities < 0) {
#ifdef __linux__
    // A file system that cannot be asked is not trusted either.
    struct statfs fs;
    bool stable = fstatfs(dir->fd, &fs) == 0 && static_cast<unsigned long>(fs.f_type) != kFuseMagic;
#else
    bool stable = true;
#endif
    dir->stableIdentities = stable ? 1 : 0;
  }
  return dir->stableIdentities == 1;
}

bool roomIn(DirectoryStream* dir, uint64_t* bytes, uint64_t* files) {
  struct statvfs fs;
  if (fstatvfs(dir->fd, &fs) != 0) return false;
  *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  *files = static_cast<uint64_t>(fs.f_favail);
  return true;
}

void shareForReading(DirectoryStream* stream) {
  directorySizes(stream);
}

void rewindDirectory(DirectoryStream* stream) {
  if (stream->dir) rewinddir(stream->dir);
  stream->failed = false;
}

bool listingFailed(DirectoryStream* stream) {
  return stream->failed;
}

Outcome closeDirectory(DirectoryStream* stream) {
  if (!stream) {
    errno = EBADF;
    return Outcome::kFailed;
  }
  if (stream->dir)
    closedir(stream->dir);
  else
    close(stream->fd);
  delete stream;
  return Outcome::kDone;
}

FileIdentity identityOfDirectory(DirectoryStream* stream) {
  struct stat st;
  if (fstat(stream->fd, &st) != 0) return FileIdentity{0, 0, false};
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

}  // namespace vorn
