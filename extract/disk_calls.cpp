#include "extract/disk_calls.h"

namespace vorn {

const DiskCalls& systemDiskCalls() {
  static const DiskCalls calls = {
      &createFileIn,
      &identityIn,
      &identityOfFile,
      &typeIn,
      &moveFileIn,
      &removeIn,
      &openFileIn,
      &readFileAt,
      &writeFile,
      &writeStreamData,
      &closeFileHandle,
      &identitiesAreStable,
      &rewindDirectory,
      &readDirectoryEntry,
      &listingFailed,
      &linkFileIn,
      removeNeverFollowsLinks(),
  };
  return calls;
}

}  // namespace vorn
