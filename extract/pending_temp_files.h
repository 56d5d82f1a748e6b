// Keeps the temporary files of streams whose file record is still to come
// out of the way of the entries the listing creates in the base directory.
//
// A top-level entry may carry the very name of such a file (an archived
// tree can hold a file called temp.00000003). Before that entry is made,
// the pending file is moved to a fresh name that nothing stands on, and
// the move is remembered, so that its own record later takes it from
// there.
//
// What callers may rely on:
//  - `clearWay` leaves no pending temporary file of ours at the name; it
//    returns false (after reporting) when it could not move one away.
//  - `relocatedPath` gives the full path where a moved stream's data is
//    now, or null when it still has its own temporary name.
#ifndef VORN_EXTRACT_PENDING_TEMP_FILES_H
#define VORN_EXTRACT_PENDING_TEMP_FILES_H

#include <cstdint>

#include "extract/stream_ledger.h"
#include "extract/temp_name.h"
#include "format/archive_format.h"

namespace vorn {

constexpr uint32_t kMaxRelocations = 256;

struct PendingTempFiles {
  struct Relocation {
    uint32_t stream;
    char name[kTempNameLength + 1];
  };

  const StreamLedger* ledger;
  uint32_t baseLength;
  uint32_t nextSpare;  // next number to try for a relocated name
  uint32_t used;
  Relocation relocations[kMaxRelocations];
  char fromPath[kPathBufferSize];  // the base, then "/" and a name
  char toPath[kPathBufferSize];

  // `base` must leave room for "/" and a temporary name in the buffers.
  void setUp(const char* base, const StreamLedger* streamLedger);
  // Makes sure no stream numbered `firstPending` or later has its data at
  // the top-level name `name`.
  bool clearWay(const char* name, uint32_t firstPending);
  const char* relocatedPath(uint32_t stream);

 private:
  const char* relocatedName(uint32_t stream);
  bool moveAway(uint32_t stream, const char* currentName, Relocation* slot);
};

}  // namespace vorn

#endif
