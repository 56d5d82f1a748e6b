#include "create/directory_scanner.h"

#include <cinttypes>
#include <cstring>

#include "coro/window_ops.h"
#include "format/listing_record.h"
#include "platform/console.h"

namespace vorn {

void prepareScan(DirectoryScanner* scanner, const char* root) {
  startWalk(&scanner->walker, root);
  scanner->listingBytes = 0;
  scanner->recordParent = 0;
  scanner->recordSize = 0;
  scanner->recordType = 0;
  scanner->recordName = nullptr;
  scanner->file = nullptr;
  scanner->fileEnded = 0;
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

// Codes the file named by the walker's path straight into the data window.
// False when the file is the archive itself, which gets no stream and no
// record.
bool DirectoryScanner::codeFile() {
  file = openInputFile(walker.path);
  const char* reason = file ? nullptr : lastErrorText();
  // An archive that cannot be read back (its mode allows no reading) is
  // still recognised by its name.
  FileIdentity identity = file ? identityOfStream(file) : identityOfPath(walker.path);
  if (sameFile(identity, archiveIdentity)) {
    if (file) closeFile(file);
    file = nullptr;
    reportNote("skipping %s: it is the archive being written", walker.path);
    return false;
  }
  if (!file) reportLoss("cannot open %s: %s", walker.path, reason);
  fileEnded = file ? 0 : 1;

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
  if (file) {
    closeFile(file);
    file = nullptr;
  }
  return true;
}

// Reads until the block is full or the file has ended; a failed read ends
// the file where it failed.
uint32_t DirectoryScanner::fillReadBuffer() {
  if (fileEnded) return 0;
  uint32_t n = static_cast<uint32_t>(readFull(file, readBuffer, kBlockSize));
  if (n < kBlockSize) {
    fileEnded = 1;
    if (readFailed(file)) reportLoss("cannot read %s: %s", walker.path, lastErrorText());
  }
  return n;
}

}  // namespace vorn
