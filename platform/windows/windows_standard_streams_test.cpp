#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include "platform/standard_streams.h"

namespace vorn {
namespace {

bool isCharacterDevice(int fd) {
  intptr_t handle = _get_osfhandle(fd);
  return handle >= 0 && GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_CHAR;
}

// Standard input is the one closed here: the test's report goes to the
// other two.
TEST(OpenClosedStandardStreams, AClosedOneGetsTheNullDevice) {
  int saved = _dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(_close(0), 0);
  EXPECT_LT(_get_osfhandle(0), 0);
  bool succeeded = openClosedStandardStreams();
  bool device = isCharacterDevice(0);
  char byte;
  int got = _read(0, &byte, 1);  // the null device: at its end at once
  _dup2(saved, 0);
  _close(saved);
  EXPECT_TRUE(succeeded);
  EXPECT_TRUE(device);
  EXPECT_EQ(got, 0);
}

TEST(OpenClosedStandardStreams, OpenOnesAreLeftAlone) {
  intptr_t before[3];
  for (int fd = 0; fd < 3; ++fd) before[fd] = _get_osfhandle(fd);
  EXPECT_TRUE(openClosedStandardStreams());
  for (int fd = 0; fd < 3; ++fd) {
    if (before[fd] >= 0) {
      EXPECT_EQ(_get_osfhandle(fd), before[fd]) << fd;
    }
  }
}

}  // namespace
}  // namespace vorn
