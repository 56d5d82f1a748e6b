// The stage that turns a directory tree into the two streams of an
// archive: the concatenated file streams on its data window (slot 1) and
// the listing records on its listing window (slot 2). It has no input.
//
// What callers (the creation drivers) may rely on:
//  - Before the first resume: `initCoroutine`, `prepareScan` (with the
//    reporter that every line and message of the scan goes to, the walk's
//    included, from then on), then the owner sets `coding`, `readBuffer`
//    (kFileReadBlock bytes) and `archiveIdentity`, and covers both windows.
//  - Yields kOutputFull when the data window is full, kListingFull when
//    the listing window is full (the owner gives it fresh room either way),
//    and finishes with kDone after the two totals lines.
//  - Per entry, in this order: the file's coded stream (files only: in the
//    file coding, and for a stored archive in the data-stream coding too,
//    as `coding` says: stream_encoder.h), the verbose line
//    "!T!parent!path!size!" (size: the file stream's length in the file
//    coding), the listing record; after the last, the lines "N_files=N" and
//    "n_bytes=N".
//  - A file that cannot be opened or read in full still gets its record
//    and its (empty or partial) stream, and is reported as a loss; so does
//    a file whose read would block (a pseudo file fed as events come),
//    which is never waited on. The archive being written is never
//    archived, nor is what turns out, once opened, not to be a regular
//    file (a FIFO or a device put in a file's place, opened without
//    waiting on it): both are skipped with a note, without a record.
//  - A file is stored as it was when it was opened, by the rules of
//    file_reading.h; one that grows or shrinks while it is read gets a
//    note.
//  - With `readAhead` set (started by the owner), the next files of the
//    walk in the current directory, those the walk returns without a
//    type query, are opened and read by its threads (read_ahead.h) while
//    the scanner codes the ones before, in every directory; what reaches
//    the archive and the console is the same as without: the same bytes,
//    and the same messages in the same order, decided here from what each
//    reader found. The scanner reads on past what was read ahead itself;
//    other files (links, entries of unknown kind) it opens and reads
//    itself, as it does every file without `readAhead`.
//  - System calls per file: one open, one status query on what was
//    opened, its reads, one close (and per directory, at its first file,
//    the platform's one look at the directory's file system; a file on
//    another device than its directory, one look at its own). An unopened
//    file is recognised as the archive by the index the listing gives, or
//    else by an identity query.
#ifndef VORN_CREATE_DIRECTORY_SCANNER_H
#define VORN_CREATE_DIRECTORY_SCANNER_H

#include <cstdint>

#include "coro/coroutine.h"
#include "coro/window_ops.h"
#include "create/file_reading.h"
#include "create/listing_node.h"
#include "create/read_ahead.h"
#include "create/tree_walker.h"
#include "format/stream_encoder.h"
#include "platform/files.h"
#include "report/reporter.h"

namespace vorn {

// Yielded through the listing window: the code of its slot.
constexpr uint32_t kListingSlot = 2;
constexpr int32_t kListingFull = windowCode(kListingSlot);

// The reads of a file past what was read ahead.
constexpr uint32_t kFileReadBlock = kBlockSize;

struct DirectoryScanner : Coroutine {
  uint64_t listingBytes;     // bytes written to the listing so far
  ListingNode* currentNode;  // the node the listing window points into; the owner's
  uint32_t recordParent;
  uint64_t recordSize;  // bytes of the current file's stream so far; 0 for a directory
  uint8_t recordType;
  const char* recordName;
  TreeWalker walker;
  Reporter* reporter;  // given to prepareScan

  // Set by the owner.
  StreamCoding coding;
  uint8_t* readBuffer;
  FileIdentity archiveIdentity;
  ReadAhead* readAhead;  // null: every file is read here

  FileStreamEncoder fileCoder;
  FileReading reading;  // the file being coded (read on here past what was read ahead)
  ReadSlot* slot;       // the file being coded, when read ahead
  uint32_t slotBlock;   // the next of its blocks read ahead to code
  uint64_t fileSize;    // at the open
  bool queueStopped;    // the entries ahead hold one that is not read ahead

  BufferWindow& data() { return output(); }
  BufferWindow& listing() { return windows[kListingSlot]; }

  void run();

 private:
  bool codeFile();
  ReadSlot* takeReadAhead();
  void letGoOfFile();
  bool isTheArchive(const InputFile& opened);
  uint32_t nextBytes(const uint8_t** bytes);
};

// Sets the root from the create command's directory argument and resets
// the counts; the body is stored too. Everything the scan says goes to
// `reporter`; what `excludes` matches is left out (tree_walker.h).
void prepareScan(DirectoryScanner* scanner, const char* root, Reporter* reporter,
                 const PatternSet* excludes = nullptr);
// Stops the readers, closes what a scan keeps open (a scan stopped before
// its end holds a file and directories) and gives back the walk's memory.
void endScan(DirectoryScanner* scanner);

}  // namespace vorn

#endif
