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
  scanner->fileBounded = false;
  scanner->sizeIsExact = false;
  scanner->fileChanged = false;
  scanner->fileSize = 0;
  scanner->fileLeft = 0;
  scanner->setBody(&DirectoryScanner::run);
}

void endScan(DirectoryScanner* scanner) {
  if (scanner->file != kNoFile) closeFileHandle(scanner->file);
  scanner->file = kNoFile;
  endWalk(&scanner->walker);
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
// the file is the archive itself or not a regular file once opened, which
// get no stream and no record.
bool DirectoryScanner::codeFile() {
  InputFile opened;
  file = openFileIn(entryDirectory(&walker), walker.entryName, &opened);
  if (opened.result == InputOpen::kNotRegularFile) {
    noteNotRegular(&walker);
    return false;
  }
  const char* reason = file != kNoFile ? nullptr : lastErrorText();
  if (isTheArchive(opened)) {
    if (file != kNoFile) closeFileHandle(file);
    file = kNoFile;
    reportNote("skipping %s: it is the archive being written", walker.path);
    return false;
  }
  if (file == kNoFile) reportLoss("cannot open %s: %s", walker.path, reason);
  fileEnded = file == kNoFile ? 1 : 0;
  fileBounded = opened.sizeIsExact || opened.size > 0;
  sizeIsExact = opened.sizeIsExact;
  fileChanged = false;
  fileSize = fileLeft = opened.size;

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
  if (file != kNoFile) {
    closeFileHandle(file);
    file = kNoFile;
  }
  if (fileChanged)
    reportNote("%s changed while it was read; %" PRIu64 " bytes stored", walker.path,
               fileSize - fileLeft);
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

// Reads until the block is full or the file has ended; a failed read ends
// the file where it failed. A bounded file ends at its size at the open:
// bytes beyond it are left out, and a read that ends below it means that
// the file shrank.
uint32_t DirectoryScanner::fillReadBuffer() {
  uint32_t total = 0;
  while (!fileEnded && total < kBlockSize) {
    const size_t asked = kBlockSize - total;
    size_t n = readFile(file, readBuffer + total, asked);
    if (n == kReadFailed) {
      fileEnded = 1;
      reportLoss("cannot read %s: %s", walker.path, lastErrorText());
      break;
    }
    if (n == 0) {
      fileEnded = 1;
      fileChanged = fileBounded && fileLeft > 0;
      break;
    }
    if (fileBounded) {
      const bool shortRead = n < asked;
      if (n > fileLeft) {
        n = static_cast<size_t>(fileLeft);
        fileChanged = true;
        fileEnded = 1;
      }
      fileLeft -= n;
      // At the size a short read is the end; a full one may hide growth,
      // which the next read shows.
      if (shortRead && (fileLeft == 0 || sizeIsExact)) {
        fileEnded = 1;
        if (fileLeft > 0) fileChanged = true;
      }
    }
    total += static_cast<uint32_t>(n);
    progressRead(file, n);
  }
  return total;
}

}  // namespace vorn
