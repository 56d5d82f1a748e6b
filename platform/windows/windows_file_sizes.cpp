// Sizes of open files on Windows: the handle's file type and size.
#include <io.h>
#include <windows.h>

#include "platform/file_sizes.h"

namespace vorn {

namespace {

uint64_t sizeOfHandle(HANDLE handle) {
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) || size.QuadPart < 0)
    return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

}  // namespace

uint64_t sizeOfFile(FileHandle file) {
  return sizeOfHandle(reinterpret_cast<HANDLE>(file));
}

uint64_t sizeOfStream(std::FILE* stream) {
  return sizeOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

}  // namespace vorn
