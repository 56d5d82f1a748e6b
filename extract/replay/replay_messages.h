// The one place that words the replay's refusals and says where data that
// reaches no final path stays: refused files, refused directories with
// everything below them (grouped into one message), streams that no
// record takes, and file records that have no data.
//
// What callers may rely on:
//  - Every message goes to the Reporter given to `setUp`, as a loss.
//  - A name is shown up to its first 255 bytes, then "...".
//  - Data kept in a temporary file is said to be so in the same words
//    everywhere: "its data is kept in base/temp.%08X", or for several
//    files "... is kept in base/temp.00000003 to temp.00000007" where they
//    follow each other, else by the first and the last ("... in 5
//    temporary files between base/temp.00000003 and temp.0000000A"). When
//    such a file must make way for an entry of the archive, a note says
//    where its data is kept now.
//  - A refused directory's message waits until the loop leaves its
//    subtree (`endRefusal`), and then says how many entries went with it
//    and where the data of the files among them stays.
//  - Of the files that have no data, the first kNamedFilesWithoutData are
//    named, the rest counted in one message by `finish`.
//  - The files whose data found no room on the disk are said in one
//    message, with their count: "the file system of BASE is full: N files
//    could not be written; their data is lost" (or "the disk quota of
//    BASE is used up: ...").
#ifndef VORN_EXTRACT_REPLAY_REPLAY_MESSAGES_H
#define VORN_EXTRACT_REPLAY_REPLAY_MESSAGES_H

#include <cstdint>

#include "extract/staging/stream_data.h"
#include "extract/staging/temp_name.h"
#include "format/archive_format.h"
#include "format/listing_record.h"
#include "platform/results.h"
#include "report/reporter.h"

namespace vorn {

// File records past the last stream named one by one; the rest are counted.
constexpr uint32_t kNamedFilesWithoutData = 10;

// Temporary files named in one message, by their numbers.
struct TempRange {
  uint32_t count;
  uint32_t low;
  uint32_t high;

  void add(uint32_t number);
};

// The reason given for streams that no record takes ("N data streams have
// no entry in the listing"), and the same phrase said of `count` of them
// (one: "data stream has").
extern const char kStreamsWithoutEntries[];
const char* phraseFor(uint32_t count, const char* what);

class ReplayMessages {
 public:
  // `base`: the text every path starts with (shorter than
  // kPathBufferSize - 1 - kTempNameLength).
  void setUp(const char* base, Reporter* reporter);

  // Reasons a record is refused besides the entry checks (entry_check.h);
  // valid until the next call.
  const char* parentNotOpen(uint32_t parentNumber);
  const char* sameNameAs(const char* directory, uint32_t directoryLength, const char* earlier);

  // A refused file in the directory `directory`; or in the directory
  // that is the first `directoryLength` bytes of `directory`, by its name.
  void refuseFile(const char* directory, const ListingRecord& record, const char* reason,
                  const KeptData& kept);
  void refuseFileNamed(const char* directory, uint32_t directoryLength, const char* name,
                       uint32_t nameLength, const char* reason, const KeptData& kept);

  // A refused directory, record `number`: in the directory `directory`, by
  // an entry check; by name, for a top-level one that would land on a
  // pending temporary file; or at its full path `path`, when it could not
  // be made there.
  void refuseDirectory(uint32_t number, const char* directory, const ListingRecord& record,
                       const char* reason);
  void refuseDirectoryNamed(uint32_t number, const char* directory, const char* name,
                            const char* reason);
  void refuseLinkedDirectory(uint32_t number, const char* path);
  void refuseUnmadeDirectory(uint32_t number, const char* path, int reason);
  // True while a refused directory's subtree holds the record with
  // `parentNumber` (every record below it has a parent number from its own
  // on; the first with a smaller one lies outside).
  bool insideRefusal(uint32_t parentNumber) const {
    return refusal_.open && parentNumber >= refusal_.number;
  }
  // An entry passed over below it: a directory (null), or a file and what
  // became of its data.
  void passOver(const KeptData* kept);
  // The message of the refused directory, if one is open.
  void endRefusal();

  // The input ended inside record `number`.
  void truncated(uint32_t number);
  void noData(const char* path);
  void dataCut(const char* where);
  void incomplete(const char* path);
  // `streams` streams that no record took, for the reason `what`: `kept`
  // of them stay in temporary files, `empty` were empty and take none.
  // Nothing is said without `what`, nor when nothing was kept or empty.
  void unclaimed(uint32_t streams, const char* what, const TempRange& kept, uint32_t empty);
  // The data section ended before the listing: `kept` are the temporary
  // files that keep the data of its streams.
  void dataSectionCut(const TempRange& kept);
  // The data in temp.`number` could not be moved to `path` (errno
  // `reason`); it stays there.
  void notMoved(const char* path, uint32_t number, int reason);
  // The file `path` could not be made there (errno `reason`); its data
  // stays in temp.`number`.
  void notCreated(const char* path, uint32_t number, int reason);
  // The kept data that a message named in temp.`from` went to temp.`to`, as
  // the top-level entry `name` takes that place (a note: nothing more is
  // lost).
  void keptDataMoved(const char* name, uint32_t from, uint32_t to);
  // The files without data that were counted, not named.
  void finish();
  // `files` files whose data found no room (`shortage`): one message.
  void noRoom(uint32_t files, NoRoom shortage);

 private:
  void startRefusal(uint32_t number, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Where the files of `range` are; `countSpread` names their number when
  // they are spread out.
  const char* placeOf(const TempRange& range, bool countSpread);

  Reporter* reporter_;
  const char* base_;
  TempPath paths_;
  uint32_t filesWithoutData_;
  struct Refusal {
    bool open;
    uint32_t number;                   // the refused directory's record
    uint32_t entries;                  // records below it
    TempRange kept;                    // files below it whose data stays in temporary files
    char text[kPathBufferSize + 512];  // "PATH: what happened"
  } refusal_;
  char reason_[kPathBufferSize + 128];
  char place_[kPathBufferSize + 64];
};

}  // namespace vorn

#endif
