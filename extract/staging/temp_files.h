// The temporary files of one extraction, base/temp.%08X: the one owner of
// the temporary names.
//
// Every name is claimed with an exclusive create, so that nothing this run
// did not create is ever opened, truncated, followed or replaced: not the
// files of an interrupted earlier run, not those of another extraction
// into the same base at the same time, not a link planted there. A stream
// prefers the name of its own number; when that is taken it gets the next
// free one, and the stream store keeps the name it really has.
//
// What callers may rely on:
//  - `create` and `moveAside` never touch an entry that stands at a name
//    they try; they fail (with lastErrorText's reason) only on a real
//    failure or when no free name is left.
//  - `isOurs` tells whether the temporary file of that number is still the
//    very file this run created (another program may have replaced or
//    removed it in the meantime).
//  - `numberAt` recognises one of our temporary files under any name that
//    reaches it (another case, trailing dots, a Windows short name) by its
//    identity; the caller checks that the number still holds data.
#ifndef VORN_EXTRACT_STAGING_TEMP_FILES_H
#define VORN_EXTRACT_STAGING_TEMP_FILES_H

#include <cstdint>
#include <unordered_map>

#include "extract/identity_table.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

class TempFiles {
 public:
  void setUp(DirectoryStream* baseDirectory);
  // Creates the file for the data of `stream`: temp.`stream` when it is
  // free, else the next free name. kNoFile on failure.
  FileHandle create(uint32_t stream, uint32_t* number, uint64_t* fileIndex);
  // Moves our temporary file `number`, which holds `stream`, to a free name.
  bool moveAside(uint32_t number, uint32_t stream, uint32_t* newNumber);
  // The stream that our file `number` would hold: the one it was given to,
  // or by default the stream of that number (the caller checks that
  // stream's entry).
  bool ownerOf(uint32_t number, uint32_t* stream) const;
  bool isOurs(uint32_t number, uint64_t fileIndex) const;
  // The number of the temporary file of this run that stands at `name` in
  // the base, whatever name the file has there.
  bool numberAt(const char* name, uint32_t* number) const;
  // A scratch file for this run alone (platform createScratchFileIn), under
  // a free name where it needs one.
  FileHandle createScratch();

 private:
  DirectoryStream* base_;
  uint32_t nextFree_;  // where the search for a free name goes on
  // The streams whose file is not named after their own number.
  std::unordered_map<uint32_t, uint32_t> owners_;
  IdentityTable numbers_;  // of every temporary file created, its number now
};

// Whether temp.`number` in `base` is still the file of that identity,
// which this run created there.
bool isOurTempFile(DirectoryStream* base, uint32_t number, uint64_t fileIndex);

}  // namespace vorn

#endif
