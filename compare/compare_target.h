// The replay's target when an archive is compared with a tree on disk
// (vorn-list ARCHIVE DIR): each entry the replay takes is looked for at
// its place under the root, as an extraction there would have made it,
// and every difference is one line on standard output:
//
//   missing: PATH            nothing on disk (a directory: "PATH/")
//   type: PATH TYPE          something else there: TYPE is "is a directory
//                            on disk", "is a file on disk" or "is neither a
//                            file nor a directory on disk"
//   differs: PATH            a file whose bytes are not the archive's
//   extra: PATH              on disk, in a directory the archive holds, but
//                            not in the archive (a directory: "PATH/")
//
// PATH is relative to the root and escaped as the listing escapes it
// (entry_lines.h); a directory's PATH ends in "/". What is below a
// directory that is missing, of another type or left out is not looked at.
//
// What callers may rely on:
//  - Lines in the listing's order; the extras of a directory, in byte
//    order of their names, once the replay leaves it (those of the root
//    last). Messages of the archive's damage as a listing gives them.
//  - What the patterns leave out (select/path_pattern.h) is passed over on
//    both sides, and so are entries on disk that creation would skip (a
//    FIFO, a device, the archive itself).
//  - A file's content is judged by `judge` (disk_content.h), never by its
//    size alone; a disk entry that cannot be opened or read is said as a
//    loss ("vorn: cannot open PATH: REASON"), not as a line.
//  - Links on disk are followed, as creation follows them.
#ifndef VORN_COMPARE_COMPARE_TARGET_H
#define VORN_COMPARE_COMPARE_TARGET_H

#include <cstdint>

#include "compare/disk_content.h"
#include "create/listed_names.h"
#include "extract/replay/entry_lines.h"
#include "extract/replay/list_target.h"
#include "extract/replay/replay_messages.h"
#include "extract/replay/replay_target.h"
#include "extract/staging/stream_sizes.h"
#include "format/archive_format.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "select/path_pattern.h"

namespace vorn {

class CompareTarget final : public ReplayTarget {
 public:
  CompareTarget() = default;
  CompareTarget(const CompareTarget&) = delete;
  CompareTarget& operator=(const CompareTarget&) = delete;
  ~CompareTarget();

  // `base`: the text the replay's paths start with; `root` the directory
  // compared, as its messages name it, `rootDir` open on it (the caller's).
  // `archive`: the archive's identity, never an extra.
  void setUp(const char* base, const char* root, DirectoryStream* rootDir,
             const PatternSet* excludes, const FileIdentity& archive, StreamSizes* sizes,
             ContentJudge* judge, ReplayMessages* messages, Reporter* reporter);
  uint64_t differences() const { return differences_; }

  bool makeWayFor(const char*, uint32_t) override { return true; }
  DirectoryMade makeDirectory(DirectoryStream* parent, MadeEntries& made,
                              const ListingRecord& record, const char* path) override;
  void closeDirectory(DirectoryStream* dir, SiblingNames** names, MadeEntries** made) override;
  void placeFile(DirectoryStream* dir, MadeEntries& made, const ListingRecord& record,
                 const char* path, uint32_t stream, const char* storedName) override;
  KeptData keep(uint32_t stream) override;
  void keepUnclaimed(uint32_t first, const char* what) override;
  void leaveBase(SiblingNames* names) override;

 private:
  bool leftOut(const char* relative, uint32_t nameLength, bool isDirectory) const;
  void say(const char* what, const char* relative, const char* after);
  const char* diskPath(const char* relative);
  void sayExtras(DirectoryStream* dir, SiblingNames* names, const char* relative);

  uint32_t shownFrom_ = 0;
  const char* root_ = nullptr;
  DirectoryStream* rootDir_ = nullptr;
  const PatternSet* excludes_ = nullptr;
  FileIdentity archive_{0, 0, false};
  StreamSizes* sizes_ = nullptr;
  ContentJudge* judge_ = nullptr;
  ReplayMessages* messages_ = nullptr;
  Reporter* reporter_ = nullptr;
  uint64_t differences_ = 0;
  // The directories open in the replay: where each one's path (below the
  // root) ends in `paths_`, and its stream (null: not looked at).
  uint32_t depth_ = 0;
  uint32_t pathEnds_[kMaxDepth];
  char paths_[kPathBufferSize];
  ListedNames extras_ = kNoNames;
  char line_[kEntryLineSize];
  char disk_[2 * kPathBufferSize];       // a path as the messages name it
  char candidate_[2 * kPathBufferSize];  // an extra's path below the root
};

// Judges by digest: the file on disk is read and digested when the replay
// reaches it, and compared with the digest taken as its stream passed.
class StreamDigests;
class DigestJudge final : public ContentJudge {
 public:
  void setUp(const StreamDigests* digests) { digests_ = digests; }
  Judged judge(DirectoryStream* dir, const char* name, uint32_t stream, uint64_t size) override;

 private:
  const StreamDigests* digests_ = nullptr;
  uint8_t block_[kBlockSize];
};

// Judges by what the second pass found (stream_comparer.h).
class StreamComparer;
class VerdictJudge final : public ContentJudge {
 public:
  void setUp(const StreamComparer* comparer) { comparer_ = comparer; }
  Judged judge(DirectoryStream* dir, const char* name, uint32_t stream, uint64_t size) override;

 private:
  const StreamComparer* comparer_ = nullptr;
};

}  // namespace vorn

#endif
