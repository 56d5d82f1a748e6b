// Start-up, byte streams and the calls by path on POSIX: stdio and the
// plain system calls.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/directories.h"
#include "platform/files.h"
#include "platform/results.h"
#include "platform/standard_streams.h"
#include "platform/streams.h"

namespace vorn {

// A closed pipe must fail the write (and be reported) instead of killing
// the process silently.
bool prepareArguments(int*, char***) {
  // Closed descriptors among 0 to 2 are filled first: open takes the lowest free number, so a file
  // opened later could otherwise become standard output or error.
  if (!openClosedStandardStreams()) return false;
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool standardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

bool streamIsTerminal(std::FILE* stream) {
  int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

// Reads errno, so it must be asked right after the failed write. EPIPE can only be seen because
// prepareArguments ignores SIGPIPE.
bool writeFoundReaderGone() {
  return errno == EPIPE;
}

void endForClosedOutput() {
  // The default action has to come back first, since an ignored signal would make raise do
  // nothing. The parent then sees a death by SIGPIPE.
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);  // only if the signal is blocked
}

std::FILE* openInputFile(const char* name) {
  if (std::strcmp(name, "-") == 0) return stdin;
  return std::fopen(name, "rb");
}

std::FILE* openOutputFile(const char* name) {
  if (std::strcmp(name, "-") == 0) return stdout;
  return std::fopen(name, "wb");
}

Outcome makeDirectory(const char* name) {
  // The umask narrows the mode: 022 turns 0775 into 0755. A name that exists already fails.
  return mkdir(name, 0775) == 0 ? Outcome::kDone : Outcome::kFailed;
}

PathType queryPathType(const char* path) {
  struct stat st;
  // stat follows links, so a dangling one counts as missing, and so does a path that can't be
  // examined for any other reason.
  if (stat(path, &st) != 0) return PathType::kMissing;
  if (S_ISDIR(st.st_mode)) return PathType::kDirectory;
  if (S_ISREG(st.st_mode)) return PathType::kRegularFile;
  return PathType::kOther;
}

static FileIdentity identityOf(const struct stat& st) {
  // An inode number is unique only within its device, so both are kept.
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

FileHandle handleOfStream(std::FILE* stream) {
  int fd = fileno(stream);
  return fd < 0 ? kNoFile : fd;
}

FileIdentity identityOfStream(std::FILE* stream) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return FileIdentity{0, 0, false};
  return identityOf(st);
}

FileIdentity identityOfPath(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return FileIdentity{0, 0, false};
  return identityOf(st);
}

const char* errorText(int reason) {
  return std::strerror(reason);
}

const char* lastErrorText() {
  return std::strerror(errno);
}

bool markStream(std::FILE* stream, uint64_t* mark) {
  int fd = fileno(stream);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // This is the descriptor's offset, which runs ahead of the stream's position by whatever stdio
  // has buffered.
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  *mark = static_cast<uint64_t>(at);
  return true;
}

bool returnToMark(std::FILE* stream, uint64_t mark) {
  int fd = fileno(stream);
  if (fd < 0 || lseek(fd, static_cast<off_t>(mark), SEEK_SET) < 0) return false;
  // Without this an end of file met before the return would still be set on the stream.
  std::clearerr(stream);
  return true;
}

NoRoom noRoomIn(int reason) {
  if (reason == ENOSPC) return NoRoom::kFull;
  if (reason == EDQUOT) return NoRoom::kQuota;
  return NoRoom::kNo;
}

}  // namespace vorn
