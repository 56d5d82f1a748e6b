#include "create/directory_scanner.h"

#include <cinttypes>
#include <cstring>

#include "coro/window_ops.h"
#include "format/listing_record.h"
#include "platform/console.h"
#include "platform/progress.h"

namespace vorn {

void prepareScan(DirectoryScanner* scanner, const char* root) {
  startWalk(&scanner->walker, root);
  scanner->listingBytes = 0;
  scanner->recordParent = 0;
  scanner->recordSize = 0;
  scanner->recordType = 0;
  scanner->recordName = nullptr;
  scanner->file = kNoFile;
  scanner->fileEnded = 0;
  scanner->shortReadEndsFile = false;
  scanner->setBody(&DirectoryScanner::run);
}

void DirectoryScanner::run() {
  for (;;) {
    if (!nextEntry(&walker)) {
      printVerbose("N_files=%" PRIu32 "\n", walker.entryCounter - 1);
      printVerbose("n_bytes=%" PRIu64 "\n", listingBytes);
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
    printVerbose("!%c!%" PRIu32 "!%s!%" PRIu64 "!\n", recordType, recordParent, walker.path,
                 recordSize);
    listingBytes += writeListingRecord(&listing(), recordParent, recordType, recordName);
  }
}

// Codes the file just listed straight into the data window. False when
// the file is the archive itself, which gets no stream and no record.
bool DirectoryScanner::codeFile() {
  DirectoryStream* dir = entryDirectory(&walker);
  file = openFileIn(dir, walker.entryName);
  const bool opened = file != kNoFile;
  const char* reason = opened ? nullptr : lastErrorText();
  if (isTheArchive(opened)) {
    if (opened) closeFileHandle(file);
    file = kNoFile;
    reportNote("skipping %s: it is the archive being written", walker.path);
    return false;
  }
  if (!opened) reportLoss("cannot open %s: %s", walker.path, reason);
  fileEnded = opened ? 0 : 1;
  // Only a name the listing saw as a regular file: a link may lead anywhere.
  shortReadEndsFile = opened && walker.entry->kind == kEntryOther && shortReadEndsFilesIn(dir);

  initCoroutine(fileEncoder);
  fileEncoder->setBody(&TerminatorEncoder<kFilePattern>::run);
  BufferWindow* out = &data();
  BufferWindow* coded = &fileEncoder->output();
  for (;;) {
    if (out->exhausted()) yield(this, out->id);
    coded->cur = coded->begin = out->cur;
    coded->end = out->end;
    int32_t code;
    while ((code = resume(fileEncoder)) == kNeedInput) {
      uint32_t n = fillReadBuffer();
      if (n == 0)
        signalEndOfInput(fileEncoder);
      else
        fileEncoder->input().cover(readBuffer, n);
    }
    uint32_t written = coded->filled();
    out->cur += written;
    recordSize += written;
    if (code == kDone) break;
  }
  if (opened) {
    closeFileHandle(file);
    file = kNoFile;
  }
  return true;
}

// Whether the entry just listed is the archive being written. The index
// from the listing rules out nearly every file without asking the system.
bool DirectoryScanner::isTheArchive(bool opened) {
  if (!archiveIdentity.valid) return false;
  const DirectoryEntry* entry = walker.entry;
  // A link's own index says nothing about its target; so does an unknown
  // kind (it may be a link).
  if (entry->kind == kEntryOther && entry->index != 0 && entry->index != archiveIdentity.index)
    return false;
  // An archive that cannot be read back (its mode allows no reading) is
  // still recognised, by its name.
  FileIdentity identity = opened ? identityOfFile(file) : identityOfPath(walker.path);
  return sameFile(identity, archiveIdentity);
}

// Reads until the block is full or the file has ended; a failed read ends
// the file where it failed.
uint32_t DirectoryScanner::fillReadBuffer() {
  uint32_t total = 0;
  while (!fileEnded && total < kBlockSize) {
    size_t n = readFile(file, readBuffer + total, kBlockSize - total);
    if (n == kReadFailed) {
      fileEnded = 1;
      reportLoss("cannot read %s: %s", walker.path, lastErrorText());
    } else if (n == 0) {
      fileEnded = 1;
    } else {
      total += static_cast<uint32_t>(n);
      progressRead(file, n);
      if (shortReadEndsFile && total < kBlockSize) fileEnded = 1;
    }
  }
  return total;
}

}  // namespace vorn
