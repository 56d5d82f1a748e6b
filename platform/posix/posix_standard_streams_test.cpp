#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/standard_streams.h"

namespace vorn {
namespace {

bool isNullDevice(int fd) {
  struct stat st;
  struct stat null;
  return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// Closes the descriptors in `closed` (a bit per descriptor 0 to 2), runs
// the start-up step, and puts the originals back.
struct Outcome {
  bool succeeded;
  bool nullDevice[3];
  int nextFile;  // the descriptor a file opened afterwards gets
};

Outcome runClosed(unsigned closed) {
  int saved[3];
  for (int fd = 0; fd < 3; ++fd) saved[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  for (int fd = 0; fd < 3; ++fd)
    if (closed & (1u << fd)) close(fd);
  Outcome outcome;
  outcome.succeeded = openClosedStandardStreams();
  for (int fd = 0; fd < 3; ++fd) outcome.nullDevice[fd] = isNullDevice(fd);
  outcome.nextFile = open("/dev/null", O_RDONLY);
  if (outcome.nextFile >= 0) close(outcome.nextFile);
  for (int fd = 0; fd < 3; ++fd) {
    dup2(saved[fd], fd);
    close(saved[fd]);
  }
  return outcome;
}

TEST(OpenClosedStandardStreams, EveryClosedOneGetsTheNullDevice) {
  // Standard error is left open here: the test's own report goes there.
  for (unsigned closed : {0u, 1u, 2u, 3u}) {
    bool wasNull[3];
    for (int fd = 0; fd < 3; ++fd) wasNull[fd] = isNullDevice(fd);
    Outcome outcome = runClosed(closed);
    EXPECT_TRUE(outcome.succeeded) << closed;
    for (int fd = 0; fd < 3; ++fd)
      EXPECT_EQ(outcome.nullDevice[fd], (closed & (1u << fd)) != 0 || wasNull[fd])
          << "descriptor " << fd << ", closed " << closed;
    EXPECT_GT(outcome.nextFile, 2) << closed;
  }
}

TEST(OpenClosedStandardStreams, StandardErrorToo) {
  int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  close(STDERR_FILENO);
  bool succeeded = openClosedStandardStreams();
  bool nullDevice = isNullDevice(STDERR_FILENO);
  int next = open("/dev/null", O_RDONLY);
  if (next >= 0) close(next);
  dup2(saved, STDERR_FILENO);
  close(saved);
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(nullDevice);
  EXPECT_GT(next, 2);
}

}  // namespace
}  // namespace vorn
