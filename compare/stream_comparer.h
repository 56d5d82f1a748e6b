// The second pass of a comparison with an archive that can be read twice:
// the sink that compares each data stream, as its bytes come, with the
// file the first pass found for it (comparison_plan.h), and keeps what it
// found for the replay that follows (`verdict`). The files are read by
// creation's rules (create/file_reading.h), ahead of the streams on the
// readers of create/read_ahead.h when they are given.
//
// What callers may rely on:
//  - Each planned stream's file is opened in its directory (opened by its
//    path below the root, links followed) and its bytes compared with the
//    stream's; a file found different is read no further. Streams that
//    are not planned are only measured. Sizes and cut marks go to the
//    stream sizes, as a listing keeps them.
//  - `verdict(k)`: what stream k's file was found to be (kNotCompared for
//    a stream that was not planned, or whose directory could not be
//    opened). Nothing is said here; the replay says it in its place.
//  - Bounds: what the readers hold (kReadAheadFiles files and as many
//    blocks), at most kOpenDirectories directories open, and 8 bytes a
//    stream for the verdicts (when memory runs out: said once, and the
//    later streams are not compared).
//  - `release` closes what is open; the readers are the caller's.
#ifndef VORN_COMPARE_STREAM_COMPARER_H
#define VORN_COMPARE_STREAM_COMPARER_H

#include <cstddef>
#include <cstdint>

#include "compare/comparison_plan.h"
#include "compare/disk_content.h"
#include "coro/window_ops.h"
#include "create/file_reading.h"
#include "create/read_ahead.h"
#include "extract/staging/stream_sink.h"
#include "extract/staging/stream_sizes.h"
#include "format/archive_format.h"
#include "report/reporter.h"

namespace vorn {

constexpr uint32_t kOpenDirectories = kReadAheadFiles + 16;

class StreamComparer final : public StreamSink {
 public:
  StreamComparer() = default;
  StreamComparer(const StreamComparer&) = delete;
  StreamComparer& operator=(const StreamComparer&) = delete;
  ~StreamComparer();

  // `root` is the directory compared (`rootDir` open on it), `readAhead`
  // started readers or null.
  void setUp(const ComparisonPlan* plan, const char* root, DirectoryStream* rootDir,
             StreamSizes* sizes, ReadAhead* readAhead, Reporter* reporter);
  void release();
  Judged verdict(uint32_t stream) const;

  void begin() override;
  SinkSpace space() override;
  void append(uint32_t count) override;
  void markCut() override { sizes_->markCut(); }
  void end() override;
  void finish() override {}

 private:
  struct OpenDirectory {
    uint32_t number;
    DirectoryStream* dir;
    uint32_t queued;  // files of it queued and not taken yet
  };

  // The place in open_ of directory `number`, opened if need be, or
  // kNotQueued when it cannot be opened.
  uint32_t directoryFor(uint32_t number);
  void queueAhead();
  void startFile(const ComparisonPlan::File& file);
  bool refill();
  void compare(const uint8_t* bytes, uint32_t count);
  void finishFile();
  void record(const Judged& judged);

  const ComparisonPlan* plan_ = nullptr;
  const char* root_ = nullptr;
  DirectoryStream* rootDir_ = nullptr;
  StreamSizes* sizes_ = nullptr;
  ReadAhead* readAhead_ = nullptr;
  Reporter* reporter_ = nullptr;

  // The directories open, and at kOpenDirectories the root's (never closed here).
  OpenDirectory open_[kOpenDirectories + 1];
  uint32_t openCount_ = 0;
  uint32_t unopened_ = 0;  // the directory that could not be opened last (0: none)
  // Which of the planned files are queued on the readers: entry i %
  // kReadAheadFiles for the plan's file i, between nextFile_ and nextQueued_:
  // its directory's place in open_, or kNotQueued.
  uint32_t queuedIn_[kReadAheadFiles];
  size_t nextFile_ = 0;    // the plan's next file to compare
  size_t nextQueued_ = 0;  // the plan's next file to queue
  uint32_t stream_ = 0;    // the stream being split

  // The stream being compared.
  bool planned_ = false;    // the stream has a file to be judged against
  bool comparing_ = false;  // its file is open and the same so far
  Judged judged_{DiskContent::kSame, 0};
  FileReading reading_{};
  ReadSlot* slot_ = nullptr;
  uint32_t slotBlock_ = 0;  // the next of its blocks read ahead
  const uint8_t* disk_ = nullptr;
  uint32_t diskLeft_ = 0;
  uint32_t filled_ = 0;  // of the space handed out

  Judged* verdicts_ = nullptr;
  size_t verdictCount_ = 0, verdictCapacity_ = 0;
  bool outOfMemory_ = false;

  uint8_t streamBytes_[kBlockSize];
  uint8_t diskBytes_[kBlockSize];
  char path_[2 * kPathBufferSize];
};

}  // namespace vorn

#endif
