#include "create/directory_scanner.h"

#include <cinttypes>
#include <cstring>

#include "coro/window_ops.h"
#include "format/listing_record.h"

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
  scanner->losses = 0;
  scanner->setBody(&DirectoryScanner::run);
}

void DirectoryScanner::run() {
  for (;;) {
    if (!nextEntry(&walker)) {
      std::fprintf(stderr, "N_files=%" PRIu32 "\n", walker.entryCounter - 1);
      std::fprintf(stderr, "n_bytes=%" PRIu64 "\n", listingBytes);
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
    std::fprintf(stderr, "!%c!%" PRIu32 "!%s!%" PRIu64 "!\n", recordType, recordParent, walker.path,
                 recordSize);
    writeRecord();
  }
}

// Codes the file named by the walker's path straight into the data window.
// False when the file is the archive itself, which gets no stream and no
// record.
bool DirectoryScanner::codeFile() {
  file = openInputFile(walker.path);
  if (file) {
    if (archiveIdentity.valid && sameFile(identityOfStream(file), archiveIdentity)) {
      closeFile(file);
      file = nullptr;
      std::fprintf(stderr, "vorn: skipping %s: it is the archive being written\n", walker.path);
      return false;
    }
  } else {
    const char* reason = lastErrorText();
    if (sameFile(identityOfPath(walker.path), archiveIdentity)) {
      std::fprintf(stderr, "vorn: skipping %s: it is the archive being written\n", walker.path);
      return false;
    }
    std::fprintf(stderr, "vorn: cannot open %s: %s\n", walker.path, reason);
    ++losses;
  }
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
  uint32_t n = 0;
  while (!fileEnded && n < kBlockSize) {
    size_t got = readBytes(file, readBuffer + n, kBlockSize - n);
    if (got == 0) {
      fileEnded = 1;
      if (readFailed(file)) {
        std::fprintf(stderr, "vorn: cannot read %s: %s\n", walker.path, lastErrorText());
        ++losses;
      }
      break;
    }
    n += static_cast<uint32_t>(got);
  }
  return n;
}

void DirectoryScanner::writeRecord() {
  BufferWindow* out = &listing();
  uint8_t head[kMaxRecordHeadBytes];
  uint32_t headLength = writeRecordHead(recordParent, recordType, head);
  for (uint32_t i = 0; i < headLength; ++i) putByte(out, head[i]);
  const char* name = recordName;
  uint32_t nameSize = 0;
  for (;;) {
    char c = name[nameSize++];
    putByte(out, static_cast<uint8_t>(c));
    if (c == '\0') break;
  }
  listingBytes += headLength + nameSize;
}

}  // namespace vorn
