// What a file of the archive meets on disk, as a comparison judges it:
// the one vocabulary of the two ways of comparing (by bytes as the archive
// is read a second time, or by digest as it streams past), and how the
// comparison's target learns it (`ContentJudge`).
#ifndef VORN_COMPARE_DISK_CONTENT_H
#define VORN_COMPARE_DISK_CONTENT_H

#include <cerrno>
#include <cstdint>

#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

enum class DiskContent : uint8_t {
  kSame,
  kDiffers,
  kMissing,      // nothing there (a dangling link included)
  kDirectory,    // a directory there
  kNotRegular,   // a FIFO, a device, a socket there
  kUnopened,     // it could not be opened: `error` says why
  kUnread,       // a read failed: `error` says why
  kNotCompared,  // the comparison never reached it (a directory above it is gone)
};

struct Judged {
  DiskContent content;
  int error;  // errno, for kUnopened and kUnread
};

// What an open by `openFileIn` that gave no file means, `error` its errno.
inline Judged judgeUnopened(InputOpen result, int error) {
  if (result == InputOpen::kNotRegularFile) return Judged{DiskContent::kNotRegular, 0};
  if (error == ENOENT || error == ENOTDIR) return Judged{DiskContent::kMissing, 0};
  if (error == EISDIR) return Judged{DiskContent::kDirectory, 0};
  return Judged{DiskContent::kUnopened, error};
}

class ContentJudge {
 public:
  // The file `name` of `dir` against the archive's stream `stream` of
  // `size` bytes.
  virtual Judged judge(DirectoryStream* dir, const char* name, uint32_t stream, uint64_t size) = 0;

 protected:
  ~ContentJudge() = default;
};

}  // namespace vorn

#endif
