// The second phase of extraction: reads the listing records, creates each
// directory under the base and puts each file's data at its final path,
// keeping a stack of the directories whose subtrees are still open.
//
// What callers may rely on:
//  - Set up with `setUp` after `initCoroutine`; input through window slot
//    0, no output. The stage yields kNeedInput for more of the archive and
//    finishes when the input ends, at a record boundary or (reported as a
//    truncated archive) inside a record; `finish` then ends what is open.
//  - One verbose line per record handled, "!D!parent!path!" before a
//    directory is created and "!type!parent!path!tempname!" after a file's
//    data is in place (or has failed to get there); tempname is the
//    temporary file it came from, or would have come from.
//  - Every name is reached through the open directory that holds it, and
//    nothing that stands in the base is followed: a directory whose place
//    holds a link or a file is refused with everything below it.
//  - Every path stays inside the base: a record is refused (with a
//    message) when its name is empty, ".", "..", holds "/" or a character
//    the platform forbids, is a device name of the platform, has no NUL
//    within kPathBufferSize bytes, when its path would not fit, when its
//    parent number names no open directory, when an earlier entry of the
//    same directory already has the same name on this system (the first
//    one stays), or when it would nest deeper than kMaxDepth directories.
//    A refused directory is reported once, with everything below it.
//  - Listing only, each entry is printed instead, and every message an
//    extraction gives about the archive itself is given the same way.
//  - The k-th file record takes the k-th stream: from the pool it is
//    written straight to its final path (whatever stood there is removed
//    first, never written into or followed), from a temporary file it is
//    renamed. Data that reaches no final path stays in a temporary file,
//    and every message names the file that holds it.
#ifndef VORN_EXTRACT_LISTING_REPLAY_H
#define VORN_EXTRACT_LISTING_REPLAY_H

#include <cstdint>

#include "coro/coroutine.h"
#include "extract/sibling_names.h"
#include "extract/stream_ledger.h"
#include "extract/stream_pool.h"
#include "extract/stream_sizes.h"
#include "extract/temp_files.h"
#include "format/archive_format.h"
#include "format/listing_record.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

// File records past the last stream named one by one; the rest are counted.
constexpr uint32_t kNamedFilesWithoutData = 10;

struct ListingReplay : Coroutine {
  ListingRecord record;  // the record being handled
  uint32_t stackCount;
  uint32_t prefixLength;
  uint32_t baseLength;
  uint32_t stackPrefixLengths[kMaxDepth];
  uint32_t stackRecordNumbers[kMaxDepth];
  DirectoryStream* stackDirs[kMaxDepth];
  char path[kPathBufferSize];
  char tempPath[kPathBufferSize];

  uint32_t fileCounter;
  uint32_t recordCounter;
  // Listing only (no base directory): nothing is made or written; each
  // entry is printed on standard output (entry_lines.h), with the totals.
  bool listOnly;
  uint64_t listedDirectories;
  uint64_t listedFiles;
  uint64_t listedBytes;
  uint32_t filesWithoutData;  // file records past the last stream
  DirectoryStream* baseDir;
  SiblingNames* names;  // kMaxDepth + 1 sets: the base's, then one per stack entry
  StreamLedger* ledger;
  StreamPool* pool;
  TempFiles* temps;
  StreamSizes* sizes;  // listing only: each stream's size, in order

  // The refused directory whose subtree is being passed over; reported
  // when the subtree ends, with what was refused along with it.
  struct Refusal {
    bool active;
    uint32_t number;
    uint32_t entries;  // records below it
    uint32_t kept;     // files below it whose data stays in temporary files
    uint32_t firstTemp;
    uint32_t lastTemp;
    char text[kPathBufferSize + 512];  // "PATH: what happened"
  } refusal;

  // `base` must be shorter than kPathBufferSize - 1 - kTempNameLength.
  // Without a base directory (null), the replay lists: `base` is then the
  // text the shown paths are relative to (".").
  void setUp(const char* base, DirectoryStream* baseDirectory, SiblingNames* nameSets,
             StreamLedger* streamLedger, StreamPool* streamPool, TempFiles* tempFiles,
             StreamSizes* streamSizes = nullptr);
  void run();
  // Reports a refusal still open and closes every directory of the stack.
  void finish();
  // The streams no record took keep their data in temporary files; with
  // `what`, one message says how many there were and where they are.
  void keepUnclaimed(const char* what);

 private:
  void handleRecord();
  const char* refusalReason(char* buffer, uint32_t size);
  void refuseFile(const char* reason, uint32_t stream);
  void startRefusal(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void passOver(uint32_t stream, bool isFile);
  void endRefusal();
  bool clearWayAtTop(uint32_t firstPending);
  void replayDirectory(uint32_t number);
  void replayFile();
  void listFile();
  void reportNoData();
  void skipSize();
  void push(uint32_t number, DirectoryStream* dir);
  void writeFromPool(StreamEntry* entry);
  void moveFromTempFile(StreamEntry* entry);
  bool keepStream(uint32_t stream, StreamEntry* entry);
  bool writeStreamTo(const StreamEntry* entry, FileHandle file);
  const char* tempPathOf(uint32_t number);
  DirectoryStream* currentDir() { return stackCount ? stackDirs[stackCount - 1] : baseDir; }
};

}  // namespace vorn

#endif
