#include "extract/disk_calls.h"

namespace vorn {

const DiskCalls& systemDiskCalls() {
  static const DiskCalls calls = {
      &createFileIn,    &identityIn,         &identityOfFile,  &typeIn,
      &moveFileIn,      &removeIn,           &openFileIn,      &readFile,
      &writeFile,       &writeStreamData,    &closeFileHandle, &identitiesAreStable,
      &rewindDirectory, &readDirectoryEntry, &listingFailed,   removeNeverFollowsLinks(),
  };
  return calls;
}

}  // namespace vorn
