// Names inside an open directory, and entry data through plain
// descriptors, on POSIX: the *at calls relative to the directory's
// descriptor.
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/directories.h"
#include "platform/files.h"
#include "platform/posix/posix_directory.h"

namespace vorn {

namespace {

// Inode numbers repeat across devices, so the pair is needed to tell files apart. `st` must come
// from a stat that succeeded, since the result is marked valid unconditionally.
FileIdentity identityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

PathType typeOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return PathType::kDirectory;
  if (S_ISREG(st.st_mode)) return PathType::kRegularFile;
  return PathType::kOther;
}

}  // namespace

// Each failed stat gives kMissing, so with kFollow a dangling link counts as missing too. With
// kRefuse the link itself is examined, and typeOf makes it kOther.
PathType typeIn(DirectoryStream* dir, const char* name, LinkRule rule) {
  struct stat st;
  int flags = rule == LinkRule::kRefuse ? AT_SYMLINK_NOFOLLOW : 0;
  if (fstatat(dir->fd, name, &st, flags) != 0) return PathType::kMissing;
  return typeOf(st);
}

FileIdentity identityIn(DirectoryStream* dir, const char* name) {
  struct stat st;
  if (fstatat(dir->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return FileIdentity{0, 0, false};
  return identityOf(st);
}

// The umask narrows 0775. kExists says only that the name is taken, perhaps by a file or a link.
MakeResult makeDirectoryIn(DirectoryStream* dir, const char* name) {
  if (mkdirat(dir->fd, name, 0775) == 0) return MakeResult::kMade;
  return errno == EEXIST ? MakeResult::kExists : MakeResult::kFailed;
}

Outcome removeIn(DirectoryStream* dir, const char* name) {
  if (unlinkat(dir->fd, name, 0) == 0) return Outcome::kDone;
  int reason = errno;
  // Linux says EISDIR for a directory, POSIX allows EPERM.
  if ((reason == EISDIR || reason == EPERM) && unlinkat(dir->fd, name, AT_REMOVEDIR) == 0)
    return Outcome::kDone;
  // Once the directory attempt has run, errno keeps that call's reason, such as ENOTEMPTY, which
  // tells more than the first EISDIR.
  if (reason != EISDIR && reason != EPERM) errno = reason;
  return Outcome::kFailed;
}

// unlinkat acts on the entry itself: a link goes, its target stays.
bool removeNeverFollowsLinks() {
  return true;
}

Outcome renameIn(DirectoryStream* fromDir, const char* fromName, DirectoryStream* toDir,
                 const char* toName, RenameRule rule) {
  if (rule == RenameRule::kReplace)
    return renameat(fromDir->fd, fromName, toDir->fd, toName) == 0 ? Outcome::kDone
                                                                   : Outcome::kFailed;
#ifdef RENAME_NOREPLACE
  if (renameat2(fromDir->fd, fromName, toDir->fd, toName, RENAME_NOREPLACE) == 0)
    return Outcome::kDone;
  if (errno != EINVAL && errno != ENOSYS) return Outcome::kFailed;
#endif
  // No exclusive rename on this file system: a hard link fails on any
  // existing name, and the old name goes once the new one stands.
  if (linkat(fromDir->fd, fromName, toDir->fd, toName, 0) == 0) {
    unlinkat(fromDir->fd, fromName, 0);
    return Outcome::kDone;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP) return Outcome::kFailed;
  // No hard links either (FAT, also through FUSE): the new name is claimed
  // with an exclusive create, which fails on anything that stands there,
  // and the file is renamed over that claim. So there is no instant in
  // which the name looks free to us and is another's: a program that puts
  // something there after the claim has removed our claim first, and the
  // rename replaces its entry itself (a link there is never followed).
  int claim = openat(toDir->fd, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (claim < 0) return Outcome::kFailed;
  close(claim);
  if (renameat(fromDir->fd, fromName, toDir->fd, toName) == 0) return Outcome::kDone;
  int reason = errno;
  unlinkat(toDir->fd, toName, 0);
  errno = reason;
  return Outcome::kFailed;
}

// Looks at the entry itself before handing over to renameIn. An absent name, a link, a directory
// or a file with another inode number gives kNotThatFile and nothing is moved.
MoveResult moveFileIn(DirectoryStream* fromDir, const char* fromName, uint64_t fileIndex,
                      DirectoryStream* toDir, const char* toName, RenameRule rule) {
  struct stat st;
  if (fstatat(fromDir->fd, fromName, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? MoveResult::kNotThatFile : MoveResult::kFailed;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_ino) != fileIndex)
    return MoveResult::kNotThatFile;
  return renameIn(fromDir, fromName, toDir, toName, rule) == Outcome::kDone ? MoveResult::kMoved
                                                                            : MoveResult::kFailed;
}

MoveResult removeFileIn(DirectoryStream* dir, const char* name, uint64_t fileIndex) {
  struct stat st;
  if (fstatat(dir->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? MoveResult::kNotThatFile : MoveResult::kFailed;
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_ino) != fileIndex)
    return MoveResult::kNotThatFile;
  if (unlinkat(dir->fd, name, 0) == 0) return MoveResult::kMoved;
  return errno == ENOENT ? MoveResult::kNotThatFile : MoveResult::kFailed;
}

FileHandle openFileIn(DirectoryStream* dir, const char* name, InputFile* file) {
  file->result = InputOpen::kFailed;
  file->identity = FileIdentity{0, 0, false};
  file->size = 0;
  file->sizeIsExact = false;
  file->sizeIsMadeUp = false;
  // Opening a FIFO waits for a writer, and some devices wait too, unless
  // the open may not block. The flag stays: a disk file's reads do not
  // heed it, and a pseudo file's that would wait fail instead
  // (readInputFile).
  int fd = openat(dir->fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int reason = errno;
    close(fd);
    errno = reason;
    return kNoFile;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (S_ISDIR(st.st_mode))
      errno = EISDIR;
    else
      file->result = InputOpen::kNotRegularFile;
    return kNoFile;
  }
  file->result = InputOpen::kOpened;
  file->identity = identityOf(st);
  file->size = static_cast<uint64_t>(st.st_size);
  const SizeRule rule = sizeRuleOf(dir, static_cast<uint64_t>(st.st_dev), fd);
  file->sizeIsExact = rule == SizeRule::kExact;
  file->sizeIsMadeUp = rule == SizeRule::kMadeUp;
  return fd;
}

FileHandle createFileIn(DirectoryStream* dir, const char* name, CreateResult* result) {
  // O_CREAT with O_EXCL makes the check and the creation one step, so of two creators only one
  // succeeds.
  int fd = openat(dir->fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    *result = CreateResult::kCreated;
    return fd;
  }
  *result = errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
  return kNoFile;
}

FileHandle createScratchFileIn(DirectoryStream* dir, const char* name, CreateResult* result) {
  *result = CreateResult::kCreated;
  // With O_TMPFILE, O_EXCL means that the file cannot be linked to a name later. `name` is not
  // used here, so kExists can only come from the fallback.
  int fd = openat(dir->fd, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // No unnamed files here: a name of our own, removed at once.
  fd = openat(dir->fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *result = errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
    return kNoFile;
  }
  // The open descriptor keeps the data alive without a name; the space is freed at the last close.
  unlinkat(dir->fd, name, 0);
  return fd;
}

FileHandle createNamelessFileIn(DirectoryStream* dir) {
#ifdef O_TMPFILE
  // Without O_EXCL, so that linkFileIn may give it a name.
  int fd = openat(dir->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  // Kernels from before O_TMPFILE take the flags for O_DIRECTORY alone.
  if (errno == EISDIR || errno == EINVAL) errno = EOPNOTSUPP;
  return kNoFile;
#else
  (void)dir;
  errno = EOPNOTSUPP;
  return kNoFile;
#endif
}

#ifdef __linux__
namespace {

// How a nameless file is linked here: through its descriptor
// (AT_EMPTY_PATH, which older kernels allow only with CAP_DAC_READ_SEARCH
// and refuse with ENOENT), or through /proc/self/fd, which any process
// may. Found on the first call and kept.
enum LinkWay : int { kNotKnown, kByDescriptor, kByProcPath };
std::atomic<int> linkWay{kNotKnown};

}  // namespace

Outcome linkByProcPathIn(FileHandle file, DirectoryStream* dir, const char* name) {
  char path[40];
  snprintf(path, sizeof path, "/proc/self/fd/%d", static_cast<int>(file));
  return linkat(AT_FDCWD, path, dir->fd, name, AT_SYMLINK_FOLLOW) == 0 ? Outcome::kDone
                                                                       : Outcome::kFailed;
}
#endif

Outcome linkFileIn(FileHandle file, DirectoryStream* dir, const char* name) {
#ifdef __linux__
  const int fd = static_cast<int>(file);
  int way = linkWay.load(std::memory_order_relaxed);
  if (way != kByProcPath) {
    if (linkat(fd, "", dir->fd, name, AT_EMPTY_PATH) == 0) {
      linkWay.store(kByDescriptor, std::memory_order_relaxed);
      return Outcome::kDone;
    }
    if (way == kByDescriptor || errno != ENOENT) return Outcome::kFailed;
  }
  if (linkByProcPathIn(file, dir, name) != Outcome::kDone) return Outcome::kFailed;
  linkWay.store(kByProcPath, std::memory_order_relaxed);
  return Outcome::kDone;
#else
  (void)file;
  (void)dir;
  (void)name;
  errno = EOPNOTSUPP;
  return Outcome::kFailed;
#endif
}

uint64_t openFilesAllowed() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return uint64_t{1} << 20;
  return static_cast<uint64_t>(limit.rlim_cur);
}

// pread leaves the descriptor's position alone, so these reads do not disturb readFile. A short
// count is passed on as it is.
size_t readFileAt(FileHandle file, void* buffer, size_t capacity, uint64_t offset) {
  for (;;) {
    ssize_t n = pread(static_cast<int>(file), buffer, capacity, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return kReadFailed;
  }
}

Outcome writeFileAt(FileHandle file, const void* bytes, size_t count, uint64_t offset) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = pwrite(static_cast<int>(file), at, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Outcome::kFailed;
    }
    // After a short write the rest follows on: 4 of 10 bytes taken at offset 100 leaves 6 to write
    // at 104.
    at += n;
    offset += static_cast<uint64_t>(n);
    count -= static_cast<size_t>(n);
  }
  return Outcome::kDone;
}

size_t readInputFile(FileHandle file, void* buffer, size_t capacity) {
  for (;;) {
    ssize_t n = read(static_cast<int>(file), buffer, capacity);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) errno = EAGAIN;  // the same number on Linux, not everywhere
    return kReadFailed;
  }
}

size_t readFile(FileHandle file, void* buffer, size_t capacity) {
  const int fd = static_cast<int>(file);
  for (;;) {
    ssize_t n = read(fd, buffer, capacity);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    // A descriptor left non-blocking (a standard input that another
    // program made so, a file that openFileIn opened): from here on the
    // reads may wait.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      int flags = fcntl(fd, F_GETFL);
      // Retries only if the flag was set and is now cleared, so a repeated EAGAIN ends in
      // kReadFailed instead of an endless loop.
      if (flags >= 0 && (flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        continue;
      errno = EAGAIN;
    }
    return kReadFailed;
  }
}

// Continues from the descriptor's position, which write advances by itself. On failure, part of
// the bytes may already be in the file.
Outcome writeFile(FileHandle file, const void* bytes, size_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = write(static_cast<int>(file), at, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Outcome::kFailed;
    }
    at += n;
    count -= static_cast<size_t>(n);
  }
  return Outcome::kDone;
}

// Linux releases the descriptor even when close reports an error, so a failed close must not be
// repeated.
Outcome closeFileHandle(FileHandle file) {
  return close(static_cast<int>(file)) == 0 ? Outcome::kDone : Outcome::kFailed;
}

FileIdentity identityOfFile(FileHandle file) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0) return FileIdentity{0, 0, false};
  return identityOf(st);
}

}  // namespace vorn
