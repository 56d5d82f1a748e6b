// The replay's target when listing an archive: nothing is made or kept;
// each accepted entry is printed (entry_lines.h) through the Reporter's
// output, with its stream's size from the stream sizes, and every message
// an extraction gives about the archive itself (missing data, cut data,
// streams without records) is given the same way.
#ifndef VORN_EXTRACT_REPLAY_LIST_TARGET_H
#define VORN_EXTRACT_REPLAY_LIST_TARGET_H

#include <cstdint>

#include "extract/replay/entry_lines.h"
#include "extract/replay/replay_messages.h"
#include "extract/replay/replay_target.h"
#include "extract/staging/stream_sizes.h"
#include "report/reporter.h"

namespace vorn {

// What a listing says of the data of the file `path`, whose stream's
// facts `held` (a stream came for it) and `cut` are: that it has none, or
// that it was cut.
void sayDataOf(ReplayMessages* messages, const char* path, bool held, bool cut);
// The stream of a file record that is refused: its facts passed over,
// nothing kept (a reading that makes nothing keeps no data).
KeptData passOverStream(StreamSizes* sizes);
// The message of the streams from `first` on that no record took (none
// when `what` is null: the data section ended first).
void sayUnclaimed(const StreamSizes& sizes, Reporter* reporter, uint32_t first, const char* what);

class ListTarget final : public ReplayTarget {
 public:
  // `base`: the text the replay's paths start with; the lines show them
  // without it.
  void setUp(const char* base, StreamSizes* sizes, ReplayMessages* messages, Reporter* reporter);

  bool makeWayFor(const char*, uint32_t) override { return true; }
  DirectoryMade makeDirectory(DirectoryStream* parent, MadeEntries& made,
                              const ListingRecord& record, const char* path) override;
  void closeDirectory(DirectoryStream*, SiblingNames**, MadeEntries**) override {}
  void placeFile(DirectoryStream* dir, MadeEntries& made, const ListingRecord& record,
                 const char* path, uint32_t stream, const char* storedName) override;
  KeptData keep(uint32_t stream) override;
  void keepUnclaimed(uint32_t first, const char* what) override;

  // The totals line, of what was listed since `setUp`.
  void printTotals();

 private:
  void print(size_t length);

  StreamSizes* sizes_;
  ReplayMessages* messages_;
  Reporter* reporter_;
  uint32_t shownFrom_;  // where a path starts without the base and its "/"
  uint64_t directories_;
  uint64_t files_;
  uint64_t bytes_;
  char line_[kEntryLineSize];
};

}  // namespace vorn

#endif
