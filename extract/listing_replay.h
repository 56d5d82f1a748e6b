// The second phase of extraction: reads the listing records, creates each
// directory under the base and gives each file's temporary file its final
// name, keeping a stack of the directories whose subtrees are still open.
//
// What callers may rely on:
//  - Set up with `setUp` after `initCoroutine`; input through window slot
//    0, no output. The stage yields kNeedInput for more of the archive and
//    finishes when the input ends, at a record boundary or (reported as a
//    truncated archive) inside a record.
//  - One verbose line per record handled, "!D!parent!path!" before a
//    directory is created and "!type!parent!path!tempname!" after a file's
//    rename steps; refused records print a message instead.
//  - Every path stays inside the base: a record is refused (with a
//    message) when its name is empty, ".", "..", holds "/" or a character
//    the platform forbids, has no NUL within kPathBufferSize bytes, when
//    its path would not fit, when it lies in a refused directory, or when
//    it would nest deeper than kMaxDepth directories.
//  - The k-th file record takes the k-th stream; a stream the ledger marks
//    lost, or a record past the last stream, is reported and nothing is
//    renamed for it; a cut stream is renamed and reported.
#ifndef VORN_EXTRACT_LISTING_REPLAY_H
#define VORN_EXTRACT_LISTING_REPLAY_H

#include <cstdint>

#include "coro/coroutine.h"
#include "extract/pending_temp_files.h"
#include "extract/stream_ledger.h"
#include "format/archive_format.h"
#include "format/listing_record.h"

namespace vorn {

struct ListingReplay : Coroutine {
  ListingRecord record;  // the record being handled
  uint32_t stackCount;
  uint32_t prefixLength;
  uint32_t baseLength;
  uint32_t stackPrefixLengths[kMaxDepth];
  uint32_t stackRecordNumbers[kMaxDepth];
  uint8_t stackRefused[kMaxDepth];
  char path[kPathBufferSize];
  char tempPath[kPathBufferSize];

  uint32_t fileCounter;
  uint32_t recordCounter;
  // Record number of a refused directory that did not fit on the stack;
  // records inside it are refused as well. 0: none.
  uint32_t deepRefusedFrom;
  const StreamLedger* ledger;
  PendingTempFiles pending;

  // `base` must be shorter than kPathBufferSize - 1 - kTempNameLength.
  void setUp(const char* base, const StreamLedger* streamLedger);
  void run();

 private:
  void handleRecord();
  const char* refusalReason();
  // `stream` is the refused file record's stream; directories have none.
  void refuse(const char* reason, uint32_t stream);
  void replayDirectory(uint32_t number);
  void replayFile();
  void moveIntoPlace(const char* from);
  void push(uint32_t number, bool refused);
};

}  // namespace vorn

#endif
