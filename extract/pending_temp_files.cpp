/*
 * Moves a temporary file that still waits for its record to a spare name when an entry is about to
 * take its current one, and remembers the new name by stream number. Spare numbers start at the
 * ledger's count, so that count must be final before setup.
 */
#include "extract/pending_temp_files.h"

#include <cstring>

#include "platform/console.h"
#include "platform/platform.h"

namespace vorn {

// Relocated names are tried from the first number no stream uses; a busy
// name is skipped, so this bounds the search, not the number of moves.
constexpr uint32_t kSpareAttempts = 4096;

void PendingTempFiles::setUp(const char* base, const StreamLedger* streamLedger) {
  ledger = streamLedger;
  baseLength = static_cast<uint32_t>(std::strlen(base));
  std::memcpy(fromPath, base, baseLength);
  std::memcpy(toPath, base, baseLength);
  // No NUL follows the slash: each later use copies a name in behind it, NUL included.
  fromPath[baseLength] = toPath[baseLength] = '/';
  nextSpare = ledger->count;
  used = 0;
}

const char* PendingTempFiles::relocatedName(uint32_t stream) {
  for (uint32_t i = 0; i < used; ++i) {
    if (relocations[i].stream == stream) return relocations[i].name;
  }
  return nullptr;
}

// Null means the stream was never moved. The result lies in the buffer that moves also build their
// paths in, so it holds only until the next call that writes there.
const char* PendingTempFiles::relocatedPath(uint32_t stream) {
  const char* name = relocatedName(stream);
  if (!name) return nullptr;
  std::memcpy(fromPath + baseLength + 1, name, kTempNameLength + 1);
  return fromPath;
}

bool PendingTempFiles::clearWay(const char* name, uint32_t firstPending) {
  // Spare names are checked first because the number check below passes them by. With 4 streams,
  // stream 2 may sit in temp.00000004; that name parses as stream 4, which is past the count.
  for (uint32_t i = 0; i < used; ++i) {
    Relocation* r = &relocations[i];
    if (r->stream >= firstPending && sameNameAs(name, r->name))
      return moveAway(r->stream, r->name, r);
  }
  uint32_t stream;
  if (!looksLikeTempName(name, &stream)) return true;
  if (stream < firstPending || stream >= ledger->count || ledger->isLost(stream)) return true;
  if (relocatedName(stream)) return true;  // already moved; its old name is free
  char own[kTempNameLength + 1];
  tempName(own, stream);
  return moveAway(stream, own, nullptr);
}

bool PendingTempFiles::moveAway(uint32_t stream, const char* currentName, Relocation* slot) {
  std::memcpy(fromPath + baseLength + 1, currentName, kTempNameLength + 1);
  // A full table is refused before the rename, since a moved file without an entry could not be
  // found again. A stream moved a second time reuses its entry and needs no room.
  if (!slot && used == kMaxRelocations) {
    reportLoss("%s: too many entries carry the names of temporary files; not moved away", fromPath);
    return false;
  }
  char spare[kTempNameLength + 1];
  bool found = false;
  // The comparison with the count ends the search if the number wraps to 0, where names belong to
  // the streams themselves.
  for (uint32_t attempt = 0; attempt < kSpareAttempts && nextSpare >= ledger->count; ++attempt) {
    tempName(spare, nextSpare++);
    std::memcpy(toPath + baseLength + 1, spare, kTempNameLength + 1);
    if (!pathExists(toPath)) {
      found = true;
      break;
    }
  }
  if (!found || renameFile(fromPath, toPath) != 0) {
    reportLoss("%s: cannot move this temporary file out of the way: %s", fromPath,
               found ? lastErrorText() : "no free name");
    return false;
  }
  // Recorded only after the rename succeeded, so a failed move leaves the earlier name in force.
  if (!slot) slot = &relocations[used++];
  slot->stream = stream;
  std::memcpy(slot->name, spare, kTempNameLength + 1);
  return true;
}

}  // namespace vorn
