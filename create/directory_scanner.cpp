#include "create/directory_scanner.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "coro/window_ops.h"
#include "format/listing_record.h"
#include "report/progress.h"

namespace vorn {

void prepareScan(DirectoryScanner* scanner, const char* root, Reporter* reporter,
                 const PatternSet* excludes) {
  startWalk(&scanner->walker, root, reporter, excludes);
  scanner->reporter = reporter;
  scanner->listingBytes = 0;
  scanner->recordParent = 0;
  scanner->recordSize = 0;
  scanner->recordType = 0;
  scanner->recordName = nullptr;
  scanner->readAhead = nullptr;
  scanner->reading.file = kNoFile;
  scanner->slot = nullptr;
  scanner->slotBlock = 0;
  scanner->fileSize = 0;
  scanner->queueStopped = false;
  scanner->setBody(&DirectoryScanner::run);
}

void endScan(DirectoryScanner* scanner) {
  if (scanner->readAhead) scanner->readAhead->stop();
  scanner->readAhead = nullptr;
  scanner->slot = nullptr;
  if (scanner->reading.file != kNoFile) closeFileHandle(scanner->reading.file);
  scanner->reading.file = kNoFile;
  endWalk(&scanner->walker);
}

void DirectoryScanner::run() {
  for (;;) {
    if (!nextEntry(&walker)) {
      reporter->line("N_files=%" PRIu32 "\n", walker.entryCounter - 1);
      reporter->line("n_bytes=%" PRIu64 "\n", listingBytes);
      return;
    }
    recordParent = walker.currentParent;
    recordSize = 0;
    recordName = walker.entryName;
    progressEntry(walker.path);
    if (walker.isDirectory) {
      recordType = kRecordDirectory;
    } else {
      recordType = kRecordFile;
      if (!codeFile()) {
        forgetEntry(&walker);
        continue;
      }
    }
    reporter->line("!%c!%" PRIu32 "!%s!%" PRIu64 "!\n", recordType, recordParent, walker.path,
                   recordSize);
    listingBytes += writeListingRecord(&listing(), recordParent, recordType, recordName);
  }
}

// Queues the files after the one just listed that may be read ahead, and
// takes this one's slot: null when it is not read ahead. The files queued
// are always the next ones of the walk after the current one, so the count
// queued, one on from this one, is where the next one to queue lies. With
// nothing queued, this file is read here (a reader would only make it
// wait) and the ones after it are queued: a directory of one file costs
// the readers nothing.
ReadSlot* DirectoryScanner::takeReadAhead() {
  if (!readAhead) return nullptr;
  const bool here = readAhead->filesQueued() == 0;
  uint32_t ahead = here ? 1 : readAhead->filesQueued();
  if (here) queueStopped = false;
  // In batches, from half empty to full, so that the readers are woken
  // once for many files.
  const bool topUp = readAhead->filesQueued() <= kReadAheadFiles / 2;
  while (topUp && !queueStopped && readAhead->canQueue()) {
    const ListedEntry* entry = plainFileAhead(&walker, ahead);
    if (!entry) {
      queueStopped = true;
      break;
    }
    if (readAhead->filesQueued() == 0) shareForReading(entryDirectory(&walker));
    readAhead->queueFile(entryDirectory(&walker), entry->name);
    ++ahead;
  }
  readAhead->sendQueued();
  return here ? nullptr : readAhead->takeFile(&reading);
}

// The file is done with: closed, and its slot goes back.
void DirectoryScanner::letGoOfFile() {
  if (reading.file != kNoFile) {
    closeFileHandle(reading.file);
    reading.file = kNoFile;
  }
  if (slot) {
    readAhead->finishFile();
    slot = nullptr;
  }
}

// Codes the file just listed straight into the data window (the free part
// of the archive's block, or the buffer the compressor reads). False when
// the file is the archive itself or not a regular file once opened, which
// get no stream and no record.
bool DirectoryScanner::codeFile() {
  InputFile opened;
  slot = takeReadAhead();
  if (slot) {
    opened = slot->file;
    slotBlock = 0;
    errno = slot->openFailure;
  } else {
    FileHandle file = openFileIn(entryDirectory(&walker), walker.entryName, &opened);
    startReading(&reading, file, opened);
  }
  if (opened.result == InputOpen::kNotRegularFile) {
    letGoOfFile();
    noteNotRegular(&walker);
    return false;
  }
  const char* reason = opened.result == InputOpen::kOpened ? nullptr : lastErrorText();
  if (isTheArchive(opened)) {
    letGoOfFile();
    reporter->note("skipping %s: it is the archive being written", walker.path);
    return false;
  }
  if (reason) reporter->loss("cannot open %s: %s", walker.path, reason);
  fileSize = opened.size;

  fileCoder.start(coding);
  BufferWindow* out = &data();
  const uint8_t* bytes = nullptr;
  const uint8_t* end = nullptr;
  for (;;) {
    if (bytes == end) {
      uint32_t n = nextBytes(&bytes);
      if (n == 0) break;
      end = bytes + n;
    }
    if (out->exhausted()) yield(this, out->id);
    fileCoder.code(&bytes, end, &out->cur, out->end);
  }
  while (!fileCoder.finish(&out->cur, out->end)) yield(this, out->id);
  recordSize = fileCoder.streamBytes();
  const FileReading done = reading;
  letGoOfFile();
  if (done.failed) {
    // Said plainly: the system's words for it ("temporarily") would
    // invite another try, which would only block the same way.
    const char* reason =
        done.failure == EAGAIN ? "reading it would block" : errorText(done.failure);
    reporter->loss("cannot read %s: %s", walker.path, reason);
  }
  if (done.changed)
    reporter->note("%s changed while it was read; %" PRIu64 " bytes stored", walker.path,
                   bytesStored(done));
  return true;
}

// Whether the entry just listed is the archive being written: what was
// opened tells at once.
bool DirectoryScanner::isTheArchive(const InputFile& opened) {
  if (!archiveIdentity.valid) return false;
  if (opened.result == InputOpen::kOpened) return sameFile(opened.identity, archiveIdentity);
  // An archive that cannot be read back (its mode allows no reading) is
  // still recognised, by its name. The index from the listing rules out
  // nearly every file without asking; a link's own index says nothing
  // about its target, and neither does an unknown kind (it may be a link).
  const DirectoryEntry& entry = walker.entry;
  if (entry.kind == kEntryOther && entry.index != 0 && entry.index != archiveIdentity.index)
    return false;
  return sameFile(identityOfPath(walker.path), archiveIdentity);
}

// The next block of the file's bytes: those read ahead, then read here
// into the read buffer. 0 once the file has ended.
uint32_t DirectoryScanner::nextBytes(const uint8_t** bytes) {
  uint32_t n;
  if (slot && slotBlock < slot->blockCount) {
    *bytes = readAhead->blockOf(slot, slotBlock++, &n);
  } else {
    n = readBlock(&reading, readBuffer, kFileReadBlock);
    *bytes = readBuffer;
  }
  if (n > 0) progressRead(fileSize, n);
  return n;
}

}  // namespace vorn
