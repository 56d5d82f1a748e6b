#include "extract/listing_replay.h"

#include <cstdio>
#include <cstring>

#include "coro/window_ops.h"
#include "extract/problem_report.h"
#include "extract/temp_name.h"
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
    if (in->exhausted()) {
      if (!inputHasEnded(in)) yield(this, in->id);
      if (in->exhausted()) return;
    }
    if (!readRecord()) {
      reportProblem("the archive is truncated inside the listing (record %u)",
                    static_cast<unsigned>(recordCounter + 1));
      return;
    }
    handleRecord();
  }
}

// False when the input ends inside the record.
bool ListingReplay::readRecord() {
  BufferWindow* in = &input();
  int b;
  uint32_t shift = 0;
  parentNumber = 0;
  do {
    b = takeByte(in);
    if (b == kEndOfInput) return false;
    if (shift < 32) {
      parentNumber |= static_cast<uint32_t>(b & 127) << shift;
      shift += 7;
    }
  } while (b >= 128);
  b = takeByte(in);
  if (b == kEndOfInput) return false;
  recordType = static_cast<uint8_t>(b);
  nameTooLong = true;
  for (nameLength = 0; nameLength < kPathBufferSize; ++nameLength) {
    b = takeByte(in);
    if (b == kEndOfInput) return false;
    recordName[nameLength] = static_cast<char>(b);
    if (b == 0) {
      nameTooLong = false;
      break;
    }
  }
  if (nameTooLong) {
    // Skip the rest of the name so that the next record starts in its place.
    recordName[kPathBufferSize - 1] = '\0';
    nameLength = kPathBufferSize - 1;
    do {
      b = takeByte(in);
      if (b == kEndOfInput) return false;
    } while (b != 0);
  }
  return true;
}

void ListingReplay::handleRecord() {
  uint32_t number = ++recordCounter;
  while (stackCount > 0 && parentNumber < stackRecordNumbers[stackCount - 1]) {
    --stackCount;
    prefixLength = stackPrefixLengths[stackCount];
    path[prefixLength] = '\0';
  }
  if (deepRefusedFrom != 0 && parentNumber < deepRefusedFrom) deepRefusedFrom = 0;
  const char* reason = refusalReason();
  if (reason) {
    refuse(reason, fileCounter);
    if (recordType == kRecordDirectory) {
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
  std::memcpy(path + prefixLength + 1, recordName, nameLength + 1);
  if (recordType == kRecordDirectory) {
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
  if (nameTooLong) return "its name is longer than the path buffer";
  if (!isSafeName(recordName)) return "unsafe name";
  if (prefixLength + 1 + nameLength + 1 > kPathBufferSize) return "the path is too long";
  if (recordType == kRecordDirectory && stackCount == kMaxDepth)
    return "directories nested deeper than the stack holds";
  return nullptr;
}

// The message names the path the record would have had, as far as it fits.
void ListingReplay::refuse(const char* reason, uint32_t stream) {
  int shown = static_cast<int>(nameLength < 255 ? nameLength : 255);
  if (recordType == kRecordDirectory) {
    reportProblem("%s/%.*s%s: refused: %s", path, shown, recordName, nameLength > 255 ? "..." : "",
                  reason);
    return;
  }
  char temp[kTempNameLength + 1];
  tempName(temp, stream);
  reportProblem("%s/%.*s%s: refused: %s; its data stays in %.*s/%s", path, shown, recordName,
                nameLength > 255 ? "..." : "", reason, static_cast<int>(baseLength), tempPath,
                temp);
}

void ListingReplay::push(uint32_t number, bool refused) {
  stackRecordNumbers[stackCount] = number;
  stackPrefixLengths[stackCount] = prefixLength;
  stackRefused[stackCount] = refused ? 1 : 0;
  ++stackCount;
}

void ListingReplay::replayDirectory(uint32_t number) {
  if (stackCount == 0 && !pending.clearWay(recordName, fileCounter)) {
    path[prefixLength] = '\0';
    refuse("it would land on a pending temporary file", fileCounter);
    push(number, true);
    return;
  }
  std::fprintf(stderr, "!%c!%i!%s!\n", kRecordDirectory, static_cast<int32_t>(parentNumber), path);
  if (makeDirectory(path) != 0 && !isDirectoryPath(path))
    reportProblem("%s: cannot create directory: %s", path, lastErrorText());
  push(number, false);
  prefixLength += 1 + nameLength;
}

void ListingReplay::replayFile() {
  uint32_t stream = fileCounter++;
  tempPath[baseLength] = '/';
  tempName(tempPath + baseLength + 1, stream);
  if (stackCount == 0 && !pending.clearWay(recordName, stream + 1)) {
    path[prefixLength] = '\0';
    refuse("it would land on a pending temporary file", stream);
    return;
  }
  if (stream >= ledger->count) {
    reportProblem("%s: the archive holds no data for this file", path);
  } else if (ledger->isLost(stream)) {
    reportProblem("%s: its data was lost (%s could not be created)", path, tempPath);
  } else {
    const char* relocated = pending.relocatedPath(stream);
    moveIntoPlace(relocated ? relocated : tempPath);
    if (ledger->isCut(stream)) reportProblem("%s: its data is incomplete", path);
  }
  std::fprintf(stderr, "!%c!%i!%s!%s!\n", recordType, static_cast<int32_t>(parentNumber), path,
               tempPath);
  path[prefixLength] = '\0';
}

// Renames, and where the first rename fails while the temporary file is
// there, removes what is in the way and tries once more.
void ListingReplay::moveIntoPlace(const char* from) {
  if (renameFile(from, path) == 0) return;
  if (!pathExists(from)) {
    reportProblem("%s: its temporary file %s is missing", path, from);
    return;
  }
  removeFile(path);
  if (renameFile(from, path) != 0)
    reportProblem("%s: cannot move %s there: %s", path, from, lastErrorText());
}

}  // namespace vorn
