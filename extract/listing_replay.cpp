#include "extract/listing_replay.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "coro/window_ops.h"
#include "extract/entry_lines.h"
#include "extract/temp_name.h"
#include "platform/console.h"
#include "platform/name_rules.h"

namespace vorn {

void ListingReplay::setUp(const char* base, DirectoryStream* baseDirectory, SiblingNames* nameSets,
                          StreamLedger* streamLedger, StreamPool* streamPool, TempFiles* tempFiles,
                          StreamSizes* streamSizes) {
  baseLength = static_cast<uint32_t>(std::strlen(base));
  std::memcpy(path, base, baseLength + 1);
  std::memcpy(tempPath, base, baseLength + 1);
  prefixLength = baseLength;
  stackCount = 0;
  fileCounter = 0;
  recordCounter = 0;
  baseDir = baseDirectory;
  listOnly = baseDirectory == nullptr;
  listedDirectories = listedFiles = listedBytes = 0;
  filesWithoutData = 0;
  names = nameSets;
  names[0].clear();
  ledger = streamLedger;
  pool = streamPool;
  temps = tempFiles;
  sizes = streamSizes;
  refusal.active = false;
}

void ListingReplay::run() {
  BufferWindow* in = &input();
  for (;;) {
    if (!awaitInput(in)) return;  // a listing ends cleanly between records
    if (readListingRecord(in, &record) == RecordRead::kTruncated) {
      endRefusal();
      reportLoss("the archive is truncated inside the listing (record %u)",
                 static_cast<unsigned>(recordCounter + 1));
      return;
    }
    handleRecord();
  }
}

// Once the streams have run out, every later file record has none: the
// first ones are named, the rest counted in one message at the end (a
// crafted listing may hold millions of them).
void ListingReplay::reportNoData() {
  if (++filesWithoutData <= kNamedFilesWithoutData) {
    reportLoss("%s: the archive holds no data for this file", path);
  }
}

void ListingReplay::finish() {
  endRefusal();
  if (filesWithoutData > kNamedFilesWithoutData)
    reportLoss("%u more files for which the archive holds no data",
               static_cast<unsigned>(filesWithoutData - kNamedFilesWithoutData));
  while (stackCount > 0) closeDirectory(stackDirs[--stackCount]);
}

// True when the stream's data waits in the pool, in memory or in its
// scratch file.
static bool isPending(const StreamEntry* entry) {
  return entry->place == StreamPlace::kPool || entry->place == StreamPlace::kSpill;
}

void ListingReplay::keepUnclaimed(const char* what) {
  if (listOnly) {
    uint32_t count = sizes->count();
    if (what && fileCounter < count)
      reportLoss("%u %s", static_cast<unsigned>(count - fileCounter), what);
    return;
  }
  uint32_t count = ledger->count();
  uint32_t kept = 0;
  uint32_t empty = 0;
  uint32_t low = 0;
  uint32_t high = 0;
  for (uint32_t stream = fileCounter; stream < count; ++stream) {
    StreamEntry* entry = ledger->at(stream);
    // An empty stream has no data to keep: no file is made for it (a
    // crafted archive can hold millions of them in a few bytes).
    if (entry && isPending(entry) && entry->size == 0 && !entry->cut) {
      ++empty;
      continue;
    }
    if (!entry || !keepStream(stream, entry)) continue;
    uint32_t number = entry->offsetOrTemp;
    if (kept == 0 || number < low) low = number;
    if (kept == 0 || number > high) high = number;
    ++kept;
  }
  if (!what || (kept == 0 && empty == 0)) return;
  unsigned streams = static_cast<unsigned>(count - fileCounter);
  if (kept == 0) {
    reportLoss("%u %s; %s empty", streams, what, empty == 1 ? "it is" : "they are all");
    return;
  }
  char lowName[kTempNameLength + 1];
  char highName[kTempNameLength + 1];
  tempName(lowName, low);
  tempName(highName, high);
  char emptyNote[64] = "";
  if (empty > 0)
    std::snprintf(emptyNote, sizeof emptyNote, " (%u of them are empty and take no file)",
                  static_cast<unsigned>(empty));
  int shown = static_cast<int>(baseLength);
  if (kept == 1)
    reportLoss("%u %s%s; the data stays in %.*s/%s", streams, what, emptyNote, shown, tempPath,
               lowName);
  else if (high - low + 1 == kept)
    reportLoss("%u %s%s; the data stays in %.*s/%s to %s", streams, what, emptyNote, shown,
               tempPath, lowName, highName);
  else
    reportLoss("%u %s%s; the data stays in %u temporary files between %.*s/%s and %s", streams,
               what, emptyNote, static_cast<unsigned>(kept), shown, tempPath, lowName, highName);
}

const char* ListingReplay::tempPathOf(uint32_t number) {
  tempPath[baseLength] = '/';
  tempName(tempPath + baseLength + 1, number);
  return tempPath;
}

void ListingReplay::handleRecord() {
  uint32_t number = ++recordCounter;
  bool isFile = record.type != kRecordDirectory;
  if (refusal.active) {
    // Everything below the refused directory has parent numbers from its
    // own on; the first record with a smaller one lies outside it.
    if (record.parentNumber >= refusal.number) {
      passOver(isFile ? fileCounter++ : 0, isFile);
      return;
    }
    endRefusal();
  }
  while (stackCount > 0 && record.parentNumber < stackRecordNumbers[stackCount - 1]) {
    --stackCount;
    closeDirectory(stackDirs[stackCount]);
    prefixLength = stackPrefixLengths[stackCount];
    path[prefixLength] = '\0';
  }
  char reasonBuffer[kPathBufferSize + 128];
  const char* reason = refusalReason(reasonBuffer, sizeof reasonBuffer);
  if (reason) {
    if (!isFile) {
      refusal.number = number;
      startRefusal("%s/%.*s%s: refused: %s", path,
                   static_cast<int>(record.nameLength < 255 ? record.nameLength : 255), record.name,
                   record.nameLength > 255 ? "..." : "", reason);
    } else {
      refuseFile(reason, fileCounter++);
    }
    return;
  }
  path[prefixLength] = '/';
  std::memcpy(path + prefixLength + 1, record.name, record.nameLength + 1);
  if (isFile) {
    replayFile();
  } else {
    replayDirectory(number);
  }
}

// A name of dots and spaces alone is one that some systems cannot hold at
// all (Windows drops trailing dots and spaces): it folds to nothing there.
static bool foldsToNothing(const char* name) {
  size_t length = std::strspn(name, ". ");
  if (name[length] != '\0') return false;
  char folded[foldedNameCapacity(kMaxPathLength)];
  return length < kMaxPathLength && foldName(name, folded) == 0;
}

static bool isSafeName(const char* name) {
  if (name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || isForbiddenNameChar(*p)) return false;
  }
  return true;
}

// Null when the record may be replayed. A name is taken in its directory
// only once every other check has passed.
const char* ListingReplay::refusalReason(char* buffer, uint32_t size) {
  uint32_t open = stackCount ? stackRecordNumbers[stackCount - 1] : 0;
  if (record.parentNumber != open) {
    std::snprintf(buffer, size,
                  "the listing is damaged: its parent number %u names no directory that is open "
                  "at this point",
                  static_cast<unsigned>(record.parentNumber));
    return buffer;
  }
  if (record.nameTooLong) return "its name is longer than the path buffer";
  if (!isSafeName(record.name)) return "unsafe name";
  if (isReservedName(record.name)) return "it is the name of a device on this system";
  if (foldsToNothing(record.name)) return "this system cannot hold the name";
  if (prefixLength + 1 + record.nameLength + 1 > kPathBufferSize) return "the path is too long";
  if (record.type == kRecordDirectory && stackCount == kMaxDepth)
    return "directories nested deeper than the stack holds";
  const char* earlier = names[stackCount].insert(record.name);
  if (earlier) {
    std::snprintf(buffer, size, "it has the same name on this system as %.*s/%s, which stays",
                  static_cast<int>(prefixLength), path, earlier);
    return buffer;
  }
  return nullptr;
}

// The message names the path the record would have had, as far as it fits.
void ListingReplay::refuseFile(const char* reason, uint32_t stream) {
  int shown = static_cast<int>(record.nameLength < 255 ? record.nameLength : 255);
  const char* more = record.nameLength > 255 ? "..." : "";
  if (listOnly) {
    skipSize();
    reportLoss("%s/%.*s%s: refused: %s", path, shown, record.name, more, reason);
    return;
  }
  StreamEntry* entry = ledger->at(stream);
  if (!entry) {
    reportLoss("%s/%.*s%s: refused: %s; the archive holds no data for it", path, shown, record.name,
               more, reason);
    return;
  }
  if (!keepStream(stream, entry)) {
    reportLoss("%s/%.*s%s: refused: %s; its data is lost", path, shown, record.name, more, reason);
    return;
  }
  reportLoss("%s/%.*s%s: refused: %s; its data stays in %s", path, shown, record.name, more, reason,
             tempPathOf(entry->offsetOrTemp));
  entry->place = StreamPlace::kTaken;
}

// Writes a pending stream's data to `file`; false, with errno, on failure.
bool ListingReplay::writeStreamTo(const StreamEntry* entry, FileHandle file) {
  if (entry->place == StreamPlace::kPool)
    return writeFile(file, pool->bytes + entry->offsetOrTemp, entry->size) == Outcome::kDone;
  if (!pool->intact(entry->fileIndex, entry->size)) {
    errno = EIO;
    return false;
  }
  return pool->copySpilled(entry->fileIndex, entry->size, file);
}

// A stream whose record takes it nowhere keeps its data in a temporary
// file. False when there is none (lost, or it cannot be written out).
bool ListingReplay::keepStream(uint32_t stream, StreamEntry* entry) {
  if (entry->place == StreamPlace::kTempFile) return true;
  if (!isPending(entry)) return false;
  uint32_t number;
  uint64_t index;
  FileHandle file = temps->create(stream, &number, &index);
  bool kept = file != kNoFile && writeStreamTo(entry, file);
  int reason = errno;
  if (file != kNoFile && closeFileHandle(file) != Outcome::kDone && kept) {
    kept = false;
    reason = errno;
  }
  if (!kept) {
    if (file != kNoFile) {
      char name[kTempNameLength + 1];
      tempName(name, number);
      removeIn(baseDir, name);  // ours, and holding only part of the data
    }
    reportLoss("%s: cannot keep the data of stream %u: %s", tempPathOf(stream),
               static_cast<unsigned>(stream), std::strerror(reason));
    return false;
  }
  entry->place = StreamPlace::kTempFile;
  entry->offsetOrTemp = number;
  entry->fileIndex = index;
  if (entry->cutUnreported) {
    reportLoss("%s: the data section ends inside this file's data", tempPathOf(number));
    entry->cutUnreported = false;
  }
  return true;
}

void ListingReplay::startRefusal(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(refusal.text, sizeof refusal.text, format, args);
  va_end(args);
  refusal.active = true;
  refusal.entries = 0;
  refusal.kept = 0;
}

void ListingReplay::passOver(uint32_t stream, bool isFile) {
  ++refusal.entries;
  if (!isFile) return;
  if (listOnly) {
    skipSize();
    return;
  }
  StreamEntry* entry = ledger->at(stream);
  if (!entry || !keepStream(stream, entry)) return;
  uint32_t temp = entry->offsetOrTemp;
  if (refusal.kept == 0 || temp < refusal.firstTemp) refusal.firstTemp = temp;
  if (refusal.kept == 0 || temp > refusal.lastTemp) refusal.lastTemp = temp;
  ++refusal.kept;
  entry->place = StreamPlace::kTaken;
}

// One message for a refused directory and everything below it.
void ListingReplay::endRefusal() {
  if (!refusal.active) return;
  refusal.active = false;
  if (refusal.entries == 0) {
    reportLoss("%s", refusal.text);
    return;
  }
  char first[kTempNameLength + 1];
  char last[kTempNameLength + 1];
  tempName(first, refusal.firstTemp);
  tempName(last, refusal.lastTemp);
  const char* base = tempPath;
  int baseShown = static_cast<int>(baseLength);
  if (refusal.kept == 0) {
    reportLoss("%s; with it the %u entries below it", refusal.text,
               static_cast<unsigned>(refusal.entries));
  } else if (refusal.kept == 1) {
    reportLoss(
        "%s; with it the %u entries below it, the data of the file among them staying in "
        "%.*s/%s",
        refusal.text, static_cast<unsigned>(refusal.entries), baseShown, base, first);
  } else if (refusal.lastTemp - refusal.firstTemp + 1 == refusal.kept) {
    reportLoss(
        "%s; with it the %u entries below it, the data of the %u files among them staying "
        "in %.*s/%s to %s",
        refusal.text, static_cast<unsigned>(refusal.entries), static_cast<unsigned>(refusal.kept),
        baseShown, base, first, last);
  } else {
    reportLoss(
        "%s; with it the %u entries below it, the data of the %u files among them staying "
        "in temporary files between %.*s/%s and %s",
        refusal.text, static_cast<unsigned>(refusal.entries), static_cast<unsigned>(refusal.kept),
        baseShown, base, first, last);
  }
}

// A top-level entry may carry the very name of one of our temporary files
// whose record is still to come (an archived tree can hold a file called
// temp.00000003): that file is moved to a free name first.
bool ListingReplay::clearWayAtTop(uint32_t firstPending) {
  uint32_t number;
  if (listOnly || stackCount != 0 || !looksLikeTempName(record.name, &number)) return true;
  uint32_t stream;
  if (!temps->ownerOf(number, &stream) || stream < firstPending) return true;
  StreamEntry* entry = ledger->at(stream);
  if (!entry || entry->place != StreamPlace::kTempFile || entry->offsetOrTemp != number)
    return true;
  uint32_t moved;
  if (!temps->moveAside(number, stream, &moved)) {
    reportLoss("%s: cannot move this temporary file out of the way: %s", tempPathOf(number),
               lastErrorText());
    return false;
  }
  entry->offsetOrTemp = moved;
  return true;
}

void ListingReplay::replayDirectory(uint32_t number) {
  if (!clearWayAtTop(fileCounter)) {
    path[prefixLength] = '\0';
    refusal.number = number;
    startRefusal("%s/%s: refused: it would land on a pending temporary file", path, record.name);
    return;
  }
  if (listOnly) {
    printDirectoryLine(path + baseLength + 1);
    ++listedDirectories;
    push(number, nullptr);
    return;
  }
  printVerbose("!%c!%i!%s!\n", kRecordDirectory, static_cast<int32_t>(record.parentNumber), path);
  DirectoryStream* parent = currentDir();
  MakeResult made = makeDirectoryIn(parent, record.name);
  const char* failure = nullptr;
  int reason = errno;
  DirectoryStream* dir = nullptr;
  if (made != MakeResult::kFailed) {
    OpenResult opened;
    dir = openDirectoryIn(parent, record.name, LinkRule::kRefuse, &opened);
    reason = errno;
    if (opened == OpenResult::kLink) {
      failure = "refused: a symbolic link stands there (links in the base are not followed)";
    } else if (opened == OpenResult::kNotDirectory) {
      reason = EEXIST;
    } else if (opened == OpenResult::kOpened) {
      reason = 0;
    }
  }
  if (!dir) {
    refusal.number = number;
    if (failure)
      startRefusal("%s: %s", path, failure);
    else
      startRefusal("%s: cannot create directory: %s", path, std::strerror(reason));
    path[prefixLength] = '\0';
    return;
  }
  push(number, dir);
}

void ListingReplay::push(uint32_t number, DirectoryStream* dir) {
  stackRecordNumbers[stackCount] = number;
  stackPrefixLengths[stackCount] = prefixLength;
  stackDirs[stackCount] = dir;
  ++stackCount;
  names[stackCount].clear();
  prefixLength += 1 + record.nameLength;
}

void ListingReplay::replayFile() {
  uint32_t stream = fileCounter++;
  if (!clearWayAtTop(stream + 1)) {
    path[prefixLength] = '\0';
    refuseFile("it would land on a pending temporary file", stream);
    return;
  }
  if (listOnly) {
    listFile();
    path[prefixLength] = '\0';
    return;
  }
  StreamEntry* entry = ledger->at(stream);
  if (!entry) {
    reportNoData();
  } else {
    switch (entry->place) {
      case StreamPlace::kLost:
        reportLoss("%s: its data was lost (%s could not be created)", path,
                   tempPathOf(entry->offsetOrTemp));
        break;
      case StreamPlace::kSpill:
        if (!pool->intact(entry->fileIndex, entry->size)) {
          reportLoss("%s: its data was lost (the scratch file could not be written)", path);
          break;
        }
        [[fallthrough]];
      case StreamPlace::kPool: {
        bool unreported = entry->cutUnreported;
        entry->cutUnreported = false;  // reported below, where the data came to rest
        writeFromPool(entry);
        entry->cutUnreported = unreported;
        break;
      }
      case StreamPlace::kTempFile:
        moveFromTempFile(entry);
        break;
      case StreamPlace::kTaken:
        break;
    }
    if (entry->cutUnreported) {
      entry->cutUnreported = false;
      reportLoss("%s: the data section ends inside this file's data",
                 entry->place == StreamPlace::kTempFile ? tempPathOf(entry->offsetOrTemp) : path);
    }
    if (entry->cut) reportLoss("%s: its data is incomplete", path);
    if (entry->place != StreamPlace::kTempFile) entry->place = StreamPlace::kTaken;
  }
  // The line names the temporary file of the stream's own number, as it
  // always has, wherever the data came from; messages name the real file.
  printVerbose("!%c!%i!%s!%s!\n", record.type, static_cast<int32_t>(record.parentNumber), path,
               tempPathOf(stream));
  path[prefixLength] = '\0';
}

// Listing only: the stream of a file record that is not listed.
void ListingReplay::skipSize() {
  uint64_t size;
  bool cut;
  sizes->next(&size, &cut);
}

// Listing only: the file's line, and what an extraction would say of its
// data.
void ListingReplay::listFile() {
  uint64_t size = 0;
  bool cut = false;
  bool held = sizes->next(&size, &cut);
  printFileLine(size, path + baseLength + 1);
  ++listedFiles;
  listedBytes += size;
  if (!held) {
    reportNoData();
    return;
  }
  if (cut) {
    reportLoss("%s: the data section ends inside this file's data", path);
    reportLoss("%s: its data is incomplete", path);
  }
}

// Writes a pooled stream to its final path. Whatever stands there is
// removed first (as a rename onto it would replace it), so a link there is
// never followed and a file shared by other hard links is never written.
// When that cannot be done, the stream takes the temporary file's way, so
// that what stays behind and what is reported are the same as for a
// stream that came in a temporary file.
void ListingReplay::writeFromPool(StreamEntry* entry) {
  DirectoryStream* dir = currentDir();
  CreateResult created;
  FileHandle file = createFileIn(dir, record.name, &created);
  if (created == CreateResult::kExists && removeIn(dir, record.name) == Outcome::kDone)
    file = createFileIn(dir, record.name, &created);
  if (file == kNoFile) {
    int reason = errno;
    if (keepStream(fileCounter - 1, entry)) {
      moveFromTempFile(entry);
    } else {
      reportLoss("%s: cannot create it: %s", path, std::strerror(reason));
    }
    return;
  }
  bool written = writeStreamTo(entry, file);
  int reason = errno;
  if (closeFileHandle(file) != Outcome::kDone && written) {
    written = false;
    reason = errno;
  }
  if (!written) reportLoss("%s: cannot write it: %s", path, std::strerror(reason));
}

// Renames, and where the first rename fails while something stands at the
// final path, removes that and tries once more.
void ListingReplay::moveFromTempFile(StreamEntry* entry) {
  char temp[kTempNameLength + 1];
  tempName(temp, entry->offsetOrTemp);
  if (!temps->isOurs(entry->offsetOrTemp, entry->fileIndex)) {
    reportLoss(
        "%s: its temporary file %s was removed or replaced by another program; its data "
        "is lost",
        path, tempPathOf(entry->offsetOrTemp));
    entry->place = StreamPlace::kLost;
    return;
  }
  DirectoryStream* dir = currentDir();
  if (renameIn(baseDir, temp, dir, record.name, RenameRule::kReplace) == Outcome::kDone) {
    entry->place = StreamPlace::kTaken;
    return;
  }
  int reason = errno;
  if (typeIn(dir, record.name, LinkRule::kRefuse) != PathType::kMissing) {
    removeIn(dir, record.name);
    if (renameIn(baseDir, temp, dir, record.name, RenameRule::kReplace) == Outcome::kDone) {
      entry->place = StreamPlace::kTaken;
      return;
    }
    reason = errno;
  }
  reportLoss("%s: cannot move %s there: %s", path, tempPathOf(entry->offsetOrTemp),
             std::strerror(reason));
}

}  // namespace vorn
