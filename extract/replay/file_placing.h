// Puts one file's data at its final path: the whole of the placing of a
// file, an operation on (the directory's handle, the name, where the data
// is) with a named result, touching nothing but the file system.
//
// What callers may rely on:
//  - Data that waits in the pool (memory or scratch file) is written to a
//    file created exclusively at the name. Whatever stands there is
//    removed first, as a rename onto it would replace it, so a link there
//    is never followed and a file shared by other hard links is never
//    written into.
//  - A temporary file is renamed to the name once it is known to be the
//    very file this run made; where the first rename fails while
//    something stands at the name, that is removed and the rename tried
//    once more.
//  - On failure errno holds the reason; nothing of the data is lost that
//    was not lost before: a temporary file that cannot be moved stays.
#ifndef VORN_EXTRACT_REPLAY_FILE_PLACING_H
#define VORN_EXTRACT_REPLAY_FILE_PLACING_H

#include "extract/staging/stream_store.h"
#include "platform/directories.h"

namespace vorn {

enum class PlaceResult {
  kPlaced,
  kCannotCreate,  // no file could be made at the name (pool data)
  kCannotWrite,   // made, but the data could not all be written to it
  kTempFileGone,  // the temporary file was removed or replaced by another program
  kCannotMove,    // the temporary file could not be moved there; it stays
};

// `data` is kMemory, kScratch or kTempFile.
PlaceResult placeData(DirectoryStream* dir, const char* name, const StreamData& data);

}  // namespace vorn

#endif
