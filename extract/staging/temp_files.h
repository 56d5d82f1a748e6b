// The temporary files of one extraction, in the base: the one owner of the
// temporary names (temp.%08X) and of the nameless files that hold data
// waiting for its record.
//
// Data that waits for its record goes, where the base's file system can
// make one, to a nameless file (files.h) that is given a name only when it
// is placed, or when it must be kept for the user: a run that dies leaves
// nothing of it. Elsewhere (Windows, a file system without nameless files,
// or more pending files than the bound of open files allows), it gets a
// name at once, which an interrupted run removes (interrupt_cleanup.h).
//
// Every name is claimed with an exclusive create (or, for a nameless file,
// a link that never replaces), so that nothing this run did not create is
// ever opened, truncated, followed or replaced: not the files of an
// interrupted earlier run, not those of another extraction into the same
// base at the same time, not a link planted there. A stream prefers the
// name of its own number; when that is taken it gets the next free one
// (above both its number and every name given so far), and the stream
// store keeps the name it really has.
//
// What callers may rely on:
//  - `createPending`, `create`, `name` and `moveAside` never touch an
//    entry that stands at a name they try; they fail (with lastErrorText's
//    reason) only on a real failure or when no free name is left.
//  - A nameless file is open from `createPending` until `name` or
//    `closeNameless`; at most the bound given to `setUp` are open at once.
//  - A named pending file is removed on an interrupt from its creation
//    until `settled` says that it holds pending data no more.
//  - `isOurs` tells whether the temporary file of that number is still the
//    very file this run created (another program may have replaced or
//    removed it in the meantime).
//  - `numberAt` recognises one of our named temporary files under any name
//    that reaches it (another case, trailing dots, a Windows short name)
//    by its identity; the caller checks that the number still holds data.
//    A nameless file has no name that could reach it.
#ifndef VORN_EXTRACT_STAGING_TEMP_FILES_H
#define VORN_EXTRACT_STAGING_TEMP_FILES_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "extract/identity_table.h"
#include "extract/staging/interrupt_cleanup.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

// Not a nameless file: PendingFile::nameless of a named one.
constexpr uint32_t kNamed = 0xFFFFFFFFu;

// The file `createPending` made.
struct PendingFile {
  uint32_t number;     // the name it has, or (nameless) its stream's number
  uint64_t fileIndex;  // its identity on the base's device
  uint32_t nameless;   // which nameless file, or kNamed
};

class TempFiles {
 public:
  // `namelessBound`: nameless files open at once at most (0: every
  // pending file gets a name at once). `cleanup` (null: none) is told of
  // the named pending files.
  void setUp(DirectoryStream* baseDirectory, uint32_t namelessBound, InterruptCleanup* cleanup);
  // For the data of `stream`, which waits for its record: a nameless file,
  // or temp.`stream` or the next free name. Open for writing (a nameless
  // one for reading too); kNoFile on failure. A named one is the caller's
  // to close; a nameless one is closed here.
  FileHandle createPending(uint32_t stream, PendingFile* file);
  // For the data of `stream` kept for good: temp.`stream` when it is free,
  // else the next free name. kNoFile on failure.
  FileHandle create(uint32_t stream, uint32_t* number, uint64_t* fileIndex);
  // Names the nameless file `nameless`, which holds `stream`, as `create`
  // chooses a name, and closes it; its data is gone when that fails.
  bool name(uint32_t nameless, uint32_t stream, uint32_t* number);
  FileHandle namelessFile(uint32_t nameless) const { return nameless_[nameless]; }
  // The data of the nameless file has come to rest elsewhere (or is lost).
  void closeNameless(uint32_t nameless);
  // The named file `number` holds pending data no more: it is in place,
  // or kept for good (a no-op for any other number).
  void settled(uint32_t number);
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
  // Closes every nameless file still open (the end of the run).
  void closeAll();

  // For inspection.
  uint32_t namelessOpen() const {
    return static_cast<uint32_t>(nameless_.size() - spareNameless_.size());
  }

 private:
  template <class Claim>
  bool claimName(uint32_t stream, Claim claim, uint32_t* number);
  void noteName(uint32_t stream, uint32_t number, const FileIdentity& identity);
  FileHandle createNameless(PendingFile* file);

  DirectoryStream* base_;
  InterruptCleanup* cleanup_;
  uint32_t nextFree_;  // where the search for a free name goes on
  uint32_t namelessBound_;
  bool namelessRefused_;  // the base's file system makes none
  // The streams whose file is not named after their own number.
  std::unordered_map<uint32_t, uint32_t> owners_;
  IdentityTable numbers_;             // of every named temporary file, its number now
  std::vector<FileHandle> nameless_;  // kNoFile: a spare place
  std::vector<uint32_t> spareNameless_;
};

// Whether temp.`number` in `base` is still the file of that identity,
// which this run created there.
bool isOurTempFile(DirectoryStream* base, uint32_t number, uint64_t fileIndex);

}  // namespace vorn

#endif
