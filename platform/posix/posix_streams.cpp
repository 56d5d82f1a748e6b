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
  if (!openClosedStandardStreams()) return false;
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool standardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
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
  return mkdir(name, 0775) == 0 ? Outcome::kDone : Outcome::kFailed;
}

PathType queryPathType(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return PathType::kMissing;
  if (S_ISDIR(st.st_mode)) return PathType::kDirectory;
  if (S_ISREG(st.st_mode)) return PathType::kRegularFile;
  return PathType::kOther;
}

static FileIdentity identityOf(const struct stat& st) {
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

NoRoom noRoomIn(int reason) {
  if (reason == ENOSPC) return NoRoom::kFull;
  if (reason == EDQUOT) return NoRoom::kQuota;
  return NoRoom::kNo;
}

}  // namespace vorn
