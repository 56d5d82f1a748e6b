#include "extract/listing_replay.h"

#include <cstdio>
#include <cstring>

#include "coro/window_ops.h"
#include "extract/temp_name.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace vorn {

void ListingReplay::setUp(const char* base, const StreamLedger* streamLedger) {
  baseLength = static_cast<uint32_t>(std::strlen(base));
  std::memcpy(path, base, baseLength + 1);
  std::memcpy(tempPath, base, baseLength + 1);
  prefixLength = baseLength;
  stackCount = 0;
  fileCounter = 0;
  recordCounter = 0;
  deepRefusedFrom = 0;
  ledger = streamLedger;
  pending.setUp(base, streamLedger);
}

void ListingReplay::run() {
  BufferWindow* in = &input();
  for (;;) {
    if (!awaitInput(in)) return;  // a listing ends cleanly between records
    if (readListingRecord(in, &record) == RecordRead::kTruncated) {
      reportLoss("the archive is truncated inside the listing (record %u)",
                 static_cast<unsigned>(recordCounter + 1));
      return;
    }
    handleRecord();
  }
}

void ListingReplay::handleRecord() {
  uint32_t number = ++recordCounter;
  while (stackCount > 0 && record.parentNumber < stackRecordNumbers[stackCount - 1]) {
    --stackCount;
    prefixLength = stackPrefixLengths[stackCount];
    path[prefixLength] = '\0';
  }
  if (deepRefusedFrom != 0 && record.parentNumber < deepRefusedFrom) deepRefusedFrom = 0;
  const char* reason = refusalReason();
  if (reason) {
    refuse(reason, fileCounter);
    if (record.type == kRecordDirectory) {
      if (stackCount == kMaxDepth) {
        if (deepRefusedFrom == 0) deepRefusedFrom = number;
      } else {
        push(number, true);
      }
    } else {
      ++fileCounter;
    }
    return;
  }
  path[prefixLength] = '/';
  std::memcpy(path + prefixLength + 1, record.name, record.nameLength + 1);
  if (record.type == kRecordDirectory) {
    replayDirectory(number);
  } else {
    replayFile();
  }
}

static bool isSafeName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || isForbiddenNameChar(*p)) return false;
  }
  return true;
}

const char* ListingReplay::refusalReason() {
  if (deepRefusedFrom != 0 || (stackCount > 0 && stackRefused[stackCount - 1]))
    return "it lies in a refused directory";
  if (record.nameTooLong) return "its name is longer than the path buffer";
  if (!isSafeName(record.name)) return "unsafe name";
  if (prefixLength + 1 + record.nameLength + 1 > kPathBufferSize) return "the path is too long";
  if (record.type == kRecordDirectory && stackCount == kMaxDepth)
    return "directories nested deeper than the stack holds";
  return nullptr;
}

// The message names the path the record would have had, as far as it fits.
void ListingReplay::refuse(const char* reason, uint32_t stream) {
  int shown = static_cast<int>(record.nameLength < 255 ? record.nameLength : 255);
  if (record.type == kRecordDirectory) {
    reportLoss("%s/%.*s%s: refused: %s", path, shown, record.name,
               record.nameLength > 255 ? "..." : "", reason);
    return;
  }
  char temp[kTempNameLength + 1];
  tempName(temp, stream);
  reportLoss("%s/%.*s%s: refused: %s; its data stays in %.*s/%s", path, shown, record.name,
             record.nameLength > 255 ? "..." : "", reason, static_cast<int>(baseLength), tempPath,
             temp);
}

void ListingReplay::push(uint32_t number, bool refused) {
  stackRecordNumbers[stackCount] = number;
  stackPrefixLengths[stackCount] = prefixLength;
  stackRefused[stackCount] = refused ? 1 : 0;
  ++stackCount;
}

void ListingReplay::replayDirectory(uint32_t number) {
  if (stackCount == 0 && !pending.clearWay(record.name, fileCounter)) {
    path[prefixLength] = '\0';
    refuse("it would land on a pending temporary file", fileCounter);
    push(number, true);
    return;
  }
  printVerbose("!%c!%i!%s!\n", kRecordDirectory, static_cast<int32_t>(record.parentNumber), path);
  if (makeDirectory(path) != 0 && !isDirectoryPath(path))
    reportLoss("%s: cannot create directory: %s", path, lastErrorText());
  push(number, false);
  prefixLength += 1 + record.nameLength;
}

void ListingReplay::replayFile() {
  uint32_t stream = fileCounter++;
  tempPath[baseLength] = '/';
  tempName(tempPath + baseLength + 1, stream);
  if (stackCount == 0 && !pending.clearWay(record.name, stream + 1)) {
    path[prefixLength] = '\0';
    refuse("it would land on a pending temporary file", stream);
    return;
  }
  if (stream >= ledger->count) {
    reportLoss("%s: the archive holds no data for this file", path);
  } else if (ledger->isLost(stream)) {
    reportLoss("%s: its data was lost (%s could not be created)", path, tempPath);
  } else {
    const char* relocated = pending.relocatedPath(stream);
    moveIntoPlace(relocated ? relocated : tempPath);
    if (ledger->isCut(stream)) reportLoss("%s: its data is incomplete", path);
  }
  printVerbose("!%c!%i!%s!%s!\n", record.type, static_cast<int32_t>(record.parentNumber), path,
               tempPath);
  path[prefixLength] = '\0';
}

// Renames, and where the first rename fails while the temporary file is
// there, removes what is in the way and tries once more.
void ListingReplay::moveIntoPlace(const char* from) {
  if (renameFile(from, path) == 0) return;
  if (!pathExists(from)) {
    reportLoss("%s: its temporary file %s is missing", path, from);
    return;
  }
  removeFile(path);
  if (renameFile(from, path) != 0)
    reportLoss("%s: cannot move %s there: %s", path, from, lastErrorText());
}

}  // namespace vorn
