/*
 * Binds the disk-call table to the platform's own functions, built once on first use and shared by
 * reference.
 */
#include "extract/disk_calls.h"

#include "extract/staging/sparse_writer.h"

namespace vorn {

const DiskCalls& systemDiskCalls() {
  // Order must match DiskCalls' fields: swapping identitiesAreStable and listingFailed, alike in
  // signature, would still compile. removeNeverFollowsLinks() is called once and its answer kept.
  static const DiskCalls calls = {
      &createFileIn,
      &identityIn,
      &identityOfFile,
      &typeIn,
      &moveFileIn,
      &removeIn,
      &openFileIn,
      &copyFileData,
      &writeStreamData,
      &closeFileHandle,
      &identitiesAreStable,
      &rewindDirectory,
      &readDirectoryEntry,
      &listingFailed,
      removeNeverFollowsLinks(),
      &roomIn,
  };
  return calls;
}

}  // namespace vorn
