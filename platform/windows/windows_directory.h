// The Windows form of an open directory, shared by the listing and the
// calls inside it: its absolute path (no system handle), and the state of
// a listing emulated on FindFirstFileExW/FindNextFileW.
#ifndef VORN_PLATFORM_WINDOWS_WINDOWS_DIRECTORY_H
#define VORN_PLATFORM_WINDOWS_WINDOWS_DIRECTORY_H

#include <windows.h>

#include "platform/directories.h"
#include "platform/windows/wide_text.h"

namespace vorn {

// UTF-8 bytes of one entry name handed out by the listing.
constexpr int kMaxEntryNameBytes = 260;

enum class ListingState { kNotStarted, kListing, kEnded };

struct DirectoryStream {
  WideText path;  // absolute (GetFullPathNameW or a long form as given)
  ListingState state;
  bool failed;        // the listing ended on an error
  HANDLE findHandle;  // open while kListing
  WIN32_FIND_DATAW findData;
  DirectoryEntry entry;
  char nameBuffer[kMaxEntryNameBytes + 1];
};

}  // namespace vorn

#endif
