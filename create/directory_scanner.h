// The stage that turns a directory tree into the two streams of an
// archive: the concatenated file streams on its data window (slot 1) and
// the listing records on its listing window (slot 2). It has no input.
//
// What callers (the creation drivers) may rely on:
//  - Before the first resume: `initCoroutine`, `prepareScan`, then the
//    owner sets `fileEncoder`, `readBuffer` (kBlockSize bytes) and
//    `archiveIdentity`, and covers both windows.
//  - Yields kOutputFull when the data window is full, kListingFull when
//    the listing window is full (the owner gives it fresh room either way),
//    and finishes with kDone after the two totals lines.
//  - Per entry, in this order: the file's coded stream (files only), the
//    line "!T!parent!path!size!" on standard error, the listing record.
//  - A file that cannot be opened or read in full still gets its record
//    and its (empty or partial) stream, and is reported as a loss
//    (platform/console.h). The archive being written is never archived:
//    it is skipped with a note.
//  - System calls per file: one open, its reads, one close. A file that
//    fits one block is read with one read where the file system says that
//    a short read is the end (shortReadEndsFilesIn), else with two. The
//    archive is recognised by the index the listing gives; only an entry
//    with the archive's index, a link, or one whose listing gives none
//    costs an identity query. With a status line on a terminal, a file
//    longer than one block costs one size query (platform/progress.h).
#ifndef VORN_CREATE_DIRECTORY_SCANNER_H
#define VORN_CREATE_DIRECTORY_SCANNER_H

#include <cstdint>

#include "coro/coroutine.h"
#include "create/listing_node.h"
#include "create/tree_walker.h"
#include "format/terminator.h"
#include "platform/files.h"

namespace vorn {

// Yielded through the listing window: the code of its slot.
constexpr uint32_t kListingSlot = 2;
constexpr int32_t kListingFull = windowCode(kListingSlot);

struct DirectoryScanner : Coroutine {
  uint64_t listingBytes;     // bytes written to the listing so far
  ListingNode* currentNode;  // the node the listing window points into; the owner's
  uint32_t recordParent;
  uint64_t recordSize;  // bytes of the current file's stream so far; 0 for a directory
  uint8_t recordType;
  const char* recordName;
  TreeWalker walker;

  // Set by the owner.
  TerminatorEncoder<kFilePattern>* fileEncoder;
  uint8_t* readBuffer;
  FileIdentity archiveIdentity;

  FileHandle file;         // the file being coded, or kNoFile
  int32_t fileEnded;       // no more bytes will be read from `file`
  bool shortReadEndsFile;  // a read that gives less than asked is the file's end

  BufferWindow& data() { return output(); }
  BufferWindow& listing() { return windows[kListingSlot]; }

  void run();

 private:
  bool codeFile();
  bool isTheArchive(bool opened);
  uint32_t fillReadBuffer();
};

// Sets the root from the create command's directory argument and resets
// the counts; the body is stored too.
void prepareScan(DirectoryScanner* scanner, const char* root);

}  // namespace vorn

#endif
