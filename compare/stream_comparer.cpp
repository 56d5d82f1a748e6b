/*
 * Judges each planned file while its stream passes: begin opens or takes the file if the plan's
 * next one belongs to this stream, append compares the bytes as they arrive, and end checks that
 * both stop together and stores the verdict under the stream's number. With readers, files are
 * queued some way ahead and taken back in plan order; without them, each is opened when its stream
 * begins. finishFile gives back the handle and the slot before the next file is started.
 */
#include "compare/stream_comparer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vorn {

namespace {

constexpr uint32_t kNotQueued = 0xFFFFFFFFu;
// One past the places that openCount_ covers, so the loops that search, reuse or close directories
// never touch the root's.
constexpr uint32_t kRootPlace = kOpenDirectories;

}  // namespace

StreamComparer::~StreamComparer() {
  std::free(verdicts_);
}

void StreamComparer::setUp(const ComparisonPlan* plan, const char* root, DirectoryStream* rootDir,
                           StreamSizes* sizes, ReadAhead* readAhead, Reporter* reporter) {
  plan_ = plan;
  root_ = root;
  rootDir_ = rootDir;
  sizes_ = sizes;
  sizes_->reset(reporter);
  readAhead_ = readAhead;
  reporter_ = reporter;
  open_[kRootPlace] = OpenDirectory{0, rootDir, 0};
  if (readAhead_) shareForReading(rootDir);
  openCount_ = 0;
  unopened_ = 0;
  nextFile_ = nextQueued_ = 0;
  stream_ = 0;
  planned_ = comparing_ = false;
  reading_.file = kNoFile;
  slot_ = nullptr;
  verdictCount_ = 0;
  outOfMemory_ = false;
}

void StreamComparer::release() {
  finishFile();
  for (uint32_t k = 0; k < openCount_; ++k)
    if (open_[k].dir) closeDirectory(open_[k].dir);
  openCount_ = 0;
}

Judged StreamComparer::verdict(uint32_t stream) const {
  if (stream < verdictCount_) return verdicts_[stream];
  return Judged{DiskContent::kNotCompared, 0};
}

uint32_t StreamComparer::directoryFor(uint32_t number) {
  if (number == 0) return kRootPlace;
  // Spares a new attempt for the other files of a directory that just failed. Number 0 can mean
  // none here because the root has returned above.
  if (number == unopened_) return kNotQueued;
  for (uint32_t k = 0; k < openCount_; ++k)
    if (open_[k].dir && open_[k].number == number) return k;
  // A place whose files were all taken, or a new one.
  uint32_t place = openCount_;
  // A place with nothing queued can be given up. Without readers queued stays 0, so place 0 is
  // reused each time and one directory besides the root is open at once.
  for (uint32_t k = 0; k < openCount_ && place == openCount_; ++k)
    if (open_[k].queued == 0) place = k;
  // Fewer than kReadAheadFiles files are queued when this is asked, so they hold fewer places than
  // there are, and a free one is found before this limit.
  if (place == kOpenDirectories) return kNotQueued;
  std::snprintf(path_, sizeof path_, "%s/%s", root_, plan_->directoryPath(number));
  DirectoryStream* dir = openDirectory(path_);
  if (!dir) {
    unopened_ = number;
    return kNotQueued;
  }
  // The old directory is closed only once the new one is open; a failed open leaves the place as
  // it was.
  if (place < openCount_ && open_[place].dir) closeDirectory(open_[place].dir);
  if (place == openCount_) ++openCount_;
  if (readAhead_) shareForReading(dir);
  open_[place] = OpenDirectory{number, dir, 0};
  return place;
}

// The next planned files on the readers, up to what they hold.
void StreamComparer::queueAhead() {
  const size_t files = plan_->files();
  bool queued = false;
  // The window never exceeds kReadAheadFiles, so an entry of queuedIn_ is not overwritten before
  // its file is taken.
  while (nextQueued_ < files && nextQueued_ - nextFile_ < kReadAheadFiles &&
         readAhead_->canQueue()) {
    const ComparisonPlan::File& file = plan_->file(nextQueued_);
    uint32_t place = directoryFor(file.directory);
    if (place != kNotQueued) {
      readAhead_->queueFile(open_[place].dir, plan_->name(file));
      ++open_[place].queued;
      queued = true;
    }
    // Noted for a file that was not queued too, so that startFile knows not to take a slot for it.
    queuedIn_[nextQueued_ % kReadAheadFiles] = place;
    ++nextQueued_;
  }
  if (queued) readAhead_->sendQueued();
}

void StreamComparer::startFile(const ComparisonPlan::File& file) {
  InputFile opened;
  int error = 0;
  if (readAhead_) {
    // In batches, from half empty to full, so the readers wake for many.
    if (nextQueued_ - nextFile_ <= kReadAheadFiles / 2) queueAhead();
    uint32_t place = queuedIn_[nextFile_ % kReadAheadFiles];
    ++nextFile_;
    if (place == kNotQueued) {
      judged_ = Judged{DiskContent::kNotCompared, 0};
      return;
    }
    slot_ = readAhead_->takeFile(&reading_);
    // Once its last queued file is taken, the directory's place may be reused.
    --open_[place].queued;
    opened = slot_->file;
    error = slot_->openFailure;
  } else {
    ++nextFile_;
    uint32_t place = directoryFor(file.directory);
    if (place == kNotQueued) {
      judged_ = Judged{DiskContent::kNotCompared, 0};
      return;
    }
    FileHandle handle = openFileIn(open_[place].dir, plan_->name(file), &opened);
    // Saved at once, before another call can change errno.
    error = errno;
    startReading(&reading_, handle, opened);
  }
  slotBlock_ = 0;
  diskLeft_ = 0;
  if (opened.result != InputOpen::kOpened) {
    judged_ = judgeUnopened(opened.result, error);
    // Also needed after a failed open, to hand the slot back to the readers; judged_ keeps the
    // reason.
    finishFile();
    return;
  }
  judged_ = Judged{DiskContent::kSame, 0};
  comparing_ = true;
}

void StreamComparer::begin() {
  sizes_->begin();
  planned_ = false;
  // The plan is in stream order, so looking at its next file is enough.
  if (nextFile_ < plan_->files() && plan_->file(nextFile_).stream == stream_) {
    planned_ = true;
    startFile(plan_->file(nextFile_));
  }
}

SinkSpace StreamComparer::space() {
  filled_ = 0;
  return SinkSpace{streamBytes_, kBlockSize};
}

// The file's next bytes: the blocks read ahead, then its reads here. False
// once it has ended.
bool StreamComparer::refill() {
  if (slot_ && slotBlock_ < slot_->blockCount) {
    disk_ = readAhead_->blockOf(slot_, slotBlock_++, &diskLeft_);
    return true;
  }
  // 0 stands for the end or for a failed read; callers tell them apart by reading_.failed.
  uint32_t n = readBlock(&reading_, diskBytes_, kBlockSize);
  if (n == 0) return false;
  disk_ = diskBytes_;
  diskLeft_ = n;
  return true;
}

void StreamComparer::compare(const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    if (diskLeft_ == 0 && !refill()) break;
    // The two sides come in pieces of different sizes: with 100 stream bytes and 40 left from
    // disk, 40 are compared, then the file is refilled for the other 60.
    uint32_t n = count < diskLeft_ ? count : diskLeft_;
    if (std::memcmp(bytes, disk_, n) != 0) break;
    bytes += n;
    count -= n;
    disk_ += n;
    diskLeft_ -= n;
  }
  if (count == 0) return;
  // A difference, or a file that ended first: it is read no further.
  judged_ = Judged{DiskContent::kDiffers, 0};
  // A failed read also ends the loop early, and must not pass for a difference.
  if (reading_.failed) judged_ = Judged{DiskContent::kUnread, reading_.failure};
  finishFile();
}

void StreamComparer::append(uint32_t count) {
  sizes_->append(count);
  // Several appends may fill one space handed out, so the new bytes start at filled_.
  if (comparing_) compare(streamBytes_ + filled_, count);
  filled_ += count;
}

// May be called with nothing open, as release does; what is already given back is skipped.
void StreamComparer::finishFile() {
  if (reading_.file != kNoFile) closeFileHandle(reading_.file);
  reading_.file = kNoFile;
  if (slot_) {
    readAhead_->finishFile();
    slot_ = nullptr;
  }
  comparing_ = false;
}

void StreamComparer::end() {
  sizes_->end();
  if (comparing_) {
    // The same so far: the file must end where the stream does.
    if (diskLeft_ > 0 || refill()) judged_ = Judged{DiskContent::kDiffers, 0};
    if (reading_.failed) judged_ = Judged{DiskContent::kUnread, reading_.failure};
    finishFile();
  }
  // Recorded for unplanned streams too: the verdict's index is the stream's number.
  record(planned_ ? judged_ : Judged{DiskContent::kNotCompared, 0});
  ++stream_;
}

void StreamComparer::record(const Judged& judged) {
  // After a failed growth nothing more is added, since a later verdict would land under the wrong
  // stream; verdict() answers kNotCompared for those.
  if (outOfMemory_) return;
  if (verdictCount_ == verdictCapacity_) {
    size_t capacity = verdictCapacity_ ? verdictCapacity_ * 2 : 1024;
    Judged* grown = static_cast<Judged*>(std::realloc(verdicts_, capacity * sizeof(Judged)));
    if (!grown) {
      outOfMemory_ = true;
      reporter_->loss(
          "out of memory for the comparison of the data streams; stream %u and "
          "later are not compared",
          static_cast<unsigned>(verdictCount_));
      return;
    }
    verdicts_ = grown;
    verdictCapacity_ = capacity;
  }
  verdicts_[verdictCount_++] = judged;
}

}  // namespace vorn
