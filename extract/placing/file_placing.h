// Puts one file's data at its final path: the whole of the placing of a
// file, an operation on (the directory's handle, what this run made in
// that directory, the name, where the data is) with a named result,
// touching nothing but the file system (through `DiskCalls`).
//
// What callers may rely on:
//  - Nothing that stands at the name is ever opened, followed, written
//    into or deleted through: data that waits in the pool is written to a
//    file created exclusively at the name. When something stands there,
//    it is replaced itself (a link there, not what it names; a file
//    shared by other hard links keeps its data for them): where a removal
//    cannot be redirected by a link (removeNeverFollowsLinks, POSIX) it is
//    removed and the file made anew, as tar does; elsewhere (Windows) the
//    file is made under a free name of the same directory (temp.%08X, the
//    stream's number first), written whole, and then moved over the
//    entry, so the old entry stays as it was until then. An empty
//    directory at the name is removed first.
//  - A temporary file is moved to the name only while it is the very file
//    this run made (`fileIndex`), without replacing anything at first;
//    when something stands there it is replaced as above. After every
//    move the name is looked at again: kSwapped when it does not hold the
//    file that was moved (a program put another one in its place in the
//    instant of the move).
//  - Where the move crosses file systems (a directory of the archive that
//    is another file system's mount point), the data is copied from the
//    temporary file to the name the same way as pool data, and the
//    temporary file is removed once the copy is complete.
//  - kMadeByThisRun, with nothing changed, when what stands at the name is
//    an entry found in `made` (an entry this run made in this directory:
//    on a case-insensitive file system "readme" reaches "README", on
//    Windows "LONG~LMQ.TXT" reaches "longfilename.txt"): by its identity,
//    or, where identities cannot be trusted (FUSE), by the directory's
//    listing (made_entries.h).
//  - On failure `reason` holds the errno value; nothing of the data is
//    lost that was not lost before: a temporary file that cannot be moved
//    stays. Data that cannot all be written leaves nothing at the name,
//    empty or in part: what the placing made is removed again while the
//    name still holds it (kCannotWrite).
#ifndef VORN_EXTRACT_PLACING_FILE_PLACING_H
#define VORN_EXTRACT_PLACING_FILE_PLACING_H

#include <cstddef>
#include <cstdint>

#include "extract/disk_calls.h"
#include "extract/replay/made_entries.h"
#include "extract/staging/stream_data.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

struct Placed {
  enum Result {
    kPlaced,         // `identity` is the file at the name now (invalid: not looked at)
    kMadeByThisRun,  // the name reaches the entry `made` knows as `earlier`
    kCannotCreate,   // no file could be made at the name (pool data)
    kCannotWrite,    // the data could not all be written (pool data)
    kTempFileGone,   // the temporary file was removed or replaced by another program
    kSwapped,        // what the move landed at the name is not the temporary file
    kCannotMove,     // the temporary file could not be moved there; it stays
  };
  Result result;
  FileIdentity identity;
  const char* earlier;
  int reason;
};

// `data` is kMemory, kScratch or kTempFile; `stream` is its number, which
// a free name in the directory is looked for from.
Placed placeData(DirectoryStream* dir, MadeEntries& made, const char* name, const StreamData& data,
                 uint32_t stream, const DiskCalls& calls = systemDiskCalls());

}  // namespace vorn

#endif
