// Holes on Windows: a file keeps the ranges skipped while writing as holes
// only once it is marked sparse; NTFS allocates a sparse file in units of
// sixteen clusters, 64 KiB with the usual 4 KiB clusters, and frees the
// units of a range zeroed there.
#include <windows.h>
#include <winioctl.h>

#include "platform/file_holes.h"
#include "platform/windows/windows_errors.h"

namespace vorn {

namespace {

constexpr uint32_t kSparseUnit = 65536;

HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

uint32_t holeSizeOf(FileHandle) {
  return kSparseUnit;
}

Outcome allowHoles(FileHandle file) {
  DWORD returned = 0;
  if (DeviceIoControl(handleOf(file), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr))
    return Outcome::kDone;
  noteLastSystemError();
  return Outcome::kFailed;
}

Outcome setFileLength(FileHandle file, uint64_t length) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end))
    return Outcome::kDone;
  noteLastSystemError();
  return Outcome::kFailed;
}

Outcome punchHole(FileHandle file, uint64_t offset, uint64_t length) {
  FILE_ZERO_DATA_INFORMATION zero;
  zero.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
  zero.BeyondFinalZero.QuadPart = static_cast<LONGLONG>(offset + length);
  DWORD returned = 0;
  if (DeviceIoControl(handleOf(file), FSCTL_SET_ZERO_DATA, &zero, sizeof zero, nullptr, 0,
                      &returned, nullptr))
    return Outcome::kDone;
  noteLastSystemError();
  return Outcome::kFailed;
}

}  // namespace vorn
