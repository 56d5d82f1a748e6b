#include "extract/placing/disk_target.h"

#include <cerrno>
#include <cstring>

#include "extract/placing/file_placing.h"
#include "extract/staging/temp_name.h"
#include "report/console.h"
#include "report/progress.h"

namespace vorn {

namespace {

// Room kept in the ordered output for what one record may say before the
// loop comes back to the target: a few messages, each with two paths.
constexpr uint32_t kRecordEntries = 16;
constexpr size_t kRecordText = 1u << 17;

}  // namespace

void DiskTarget::setUp(const char* base, StreamStore* store, ReplayMessages* messages,
                       Reporter* reporter) {
  store_ = store;
  messages_ = messages;
  reporter_ = &ordered_;
  paths_.setBase(base);
  baseDir_ = nullptr;
  output_.reset();
  ordered_.setUp(reporter, &output_, &makeRoom, this);
}

bool DiskTarget::startWriters(uint32_t writers, DirectoryStream* baseDir, SiblingNames* spareNames,
                              MadeEntries* spareMade) {
  baseDir_ = baseDir;
  // The base's handle is read by every writer that copies a temporary
  // file: what it caches is asked now.
  shareForReading(baseDir);
  return pool_.start(writers, &systemPlacingCalls(), spareNames, spareMade);
}

bool DiskTarget::makeWayFor(const char* name, uint32_t ownStream) {
  uint32_t number;
  // A temporary file that a pending placing moves may be the one in the
  // way: what the store knows of it is settled first.
  if (pool_.running() &&
      (looksLikeTempName(name, &number) || store_->temporaryFiles().numberAt(name, &number)))
    drainAll();
  ClearedWay way = store_->makeWayFor(name, ownStream);
  if (way.result == ClearedWay::kMovedKept) messages_->keptDataMoved(name, way.from, way.to);
  return way.result != ClearedWay::kFailed;
}

DirectoryMade DiskTarget::makeDirectory(DirectoryStream* parent, MadeEntries& made,
                                        const ListingRecord& record, const char* path) {
  if (pool_.running()) {
    // What is made in `parent` is decided in the listing's order, and
    // `made` is the main thread's only while no placing there is unfinished.
    awaitIdle(parent);
    ordered_.line("!%c!%i!%s!\n", kRecordDirectory, static_cast<int32_t>(record.parentNumber),
                  path);
  } else {
    printVerbose("!%c!%i!%s!\n", kRecordDirectory, static_cast<int32_t>(record.parentNumber), path);
  }
  progressEntry(path);
  DirectoryMade result{DirectoryMade::kCannotCreate, nullptr, 0, FileIdentity{0, 0, false},
                       nullptr};
  MakeResult makeResult = makeDirectoryIn(parent, record.name);
  result.reason = errno;
  if (makeResult == MakeResult::kFailed) return result;
  OpenResult opened;
  DirectoryStream* dir = openDirectoryIn(parent, record.name, LinkRule::kRefuse, &opened);
  result.reason = errno;
  if (!dir) {
    if (opened == OpenResult::kLink) result.result = DirectoryMade::kLinkStandsThere;
    if (opened == OpenResult::kNotDirectory) result.reason = EEXIST;
    return result;
  }
  // A directory that stood there may be one this run made under a name
  // that reaches it.
  if (makeResult == MakeResult::kExists && !made.empty() &&
      made.find(parent, record.name, identityOfDirectory(dir), systemEntryLookups(),
                &result.earlier)) {
    vorn::closeDirectory(dir);
    result.result = DirectoryMade::kMadeByThisRun;
    return result;
  }
  result.result = DirectoryMade::kOpened;
  result.dir = dir;
  return result;
}

void DiskTarget::closeDirectory(DirectoryStream* dir, SiblingNames** names, MadeEntries** made) {
  // A directory with placings not yet retired stays open until the last.
  if (pool_.running() && !pool_.leave(dir, names, made)) return;
  vorn::closeDirectory(dir);
}

FilePlaced DiskTarget::placeFile(DirectoryStream* dir, MadeEntries& made,
                                 const ListingRecord& record, const char* path, uint32_t stream,
                                 const char* storedName) {
  if (!pool_.running() || dir == baseDir_ || !storedName) {
    if (pool_.running()) awaitIdle(dir);
    return placeNow(dir, made, record, path, stream);
  }
  uint32_t slot = pool_.slotOf(dir);
  if (slot == kNoSlot) {
    uint32_t dirLength = static_cast<uint32_t>(std::strlen(path)) - 1 - record.nameLength;
    while ((slot = pool_.openSlot(dir, &made, path, dirLength)) == kNoSlot) retireOldest();
  }
  while (!pool_.canQueue() || !output_.hasRoom(1, 0)) retireOldest();
  PlacingJob& job = pool_.next();
  job.slot = slot;
  job.name = storedName;
  job.data = store_->take(stream);
  job.stream = stream;
  job.type = record.type;
  job.parentNumber = record.parentNumber;
  job.nameLength = record.nameLength;
  output_.addPlacing(pool_.send());
  return FilePlaced{FilePlaced::kHandedOn, FileIdentity{0, 0, false}, nullptr};
}

bool DiskTarget::reportUnplaceable(const char* path, uint32_t stream, const StreamData& data) {
  switch (data.kind) {
    case StreamData::kNoStream:
      messages_->noData(path);
      return true;
    case StreamData::kLost:
      reporter_->loss("%s: its data was lost (%s could not be created)", path, paths_.of(stream));
      return true;
    case StreamData::kScratchLost:
      reporter_->loss("%s: its data was lost (the scratch file could not be written)", path);
      return true;
    case StreamData::kSettled:
      return true;
    default:
      return false;
  }
}

FilePlaced DiskTarget::placeNow(DirectoryStream* dir, MadeEntries& made,
                                const ListingRecord& record, const char* path, uint32_t stream) {
  StreamData data = store_->take(stream);
  Placing done{Settled::kLost, 0,
               FilePlaced{FilePlaced::kDone, FileIdentity{0, 0, false}, nullptr}};
  if (!reportUnplaceable(path, stream, data)) {
    if (data.kind == StreamData::kTempFile)
      done = move(dir, made, record.name, path, stream, data);
    else
      done = afterPending(dir, made, record.name, path, stream,
                          placeData(dir, made, record.name, data, stream));
  }
  if (done.placed.result == FilePlaced::kMadeByThisRun) return done.placed;
  finishFile(record.type, record.parentNumber, path, stream, data, done);
  return done.placed;
}

void DiskTarget::finishFile(uint8_t type, uint32_t parentNumber, const char* path, uint32_t stream,
                            const StreamData& data, const Placing& done) {
  if (data.kind != StreamData::kNoStream) {
    if (data.cutToReport)
      messages_->dataCut(done.settled == Settled::kKept ? paths_.of(done.keptIn) : path);
    if (data.cut) messages_->incomplete(path);
    if (data.kind != StreamData::kSettled) store_->settle(stream, done.settled);
  }
  // The line names the temporary file of the stream's own number,
  // wherever the data came from; messages name the real file.
  if (pool_.running())
    ordered_.line("!%c!%i!%s!%s!\n", type, static_cast<int32_t>(parentNumber), path,
                  paths_.of(stream));
  else
    printVerbose("!%c!%i!%s!%s!\n", type, static_cast<int32_t>(parentNumber), path,
                 paths_.of(stream));
  progressEntry(path);
}

// Placed, as the store and the loop are to know it; a name that reaches an
// entry this run made goes back to the loop.
DiskTarget::Placing DiskTarget::placingOf(const Placed& placed, uint32_t keptIn) {
  bool ours = placed.result == Placed::kMadeByThisRun;
  return Placing{Settled::kPlaced, keptIn,
                 FilePlaced{ours ? FilePlaced::kMadeByThisRun : FilePlaced::kDone, placed.identity,
                            placed.earlier}};
}

// Data that waits in the pool is written straight to its final path
// (`placed` says how that went); when no file can be made there, it takes
// the temporary file's way.
DiskTarget::Placing DiskTarget::afterPending(DirectoryStream* dir, MadeEntries& made,
                                             const char* name, const char* path, uint32_t stream,
                                             const Placed& placed) {
  Placing done = placingOf(placed, 0);
  switch (placed.result) {
    case Placed::kPlaced:
    case Placed::kMadeByThisRun:
      return done;
    case Placed::kCannotWrite:
      reporter_->loss("%s: cannot write it: %s", path, errorText(placed.reason));
      return done;
    default:
      break;
  }
  KeptStream kept = store_->keep(stream);
  if (kept.result != KeptStream::kKept) {
    reporter_->loss("%s: cannot create it: %s", path, errorText(placed.reason));
    done.settled = Settled::kLost;
    return done;
  }
  return move(dir, made, name, path, stream, store_->take(stream));
}

DiskTarget::Placing DiskTarget::move(DirectoryStream* dir, MadeEntries& made, const char* name,
                                     const char* path, uint32_t stream, const StreamData& data) {
  return afterMove(path, data, placeData(dir, made, name, data, stream));
}

DiskTarget::Placing DiskTarget::afterMove(const char* path, const StreamData& data,
                                          const Placed& placed) {
  Placing done = placingOf(placed, data.tempNumber);
  switch (placed.result) {
    case Placed::kPlaced:
    case Placed::kMadeByThisRun:
      return done;
    case Placed::kTempFileGone:
      reporter_->loss(
          "%s: its temporary file %s was removed or replaced by another program; its data "
          "is lost",
          path, paths_.of(data.tempNumber));
      done.settled = Settled::kLost;
      return done;
    case Placed::kSwapped:
      reporter_->loss(
          "%s: its temporary file %s was replaced by another program as it was moved there; "
          "what stands there is not its data, which is lost",
          path, paths_.of(data.tempNumber));
      done.settled = Settled::kLost;
      done.placed.identity = FileIdentity{0, 0, false};
      return done;
    default:
      messages_->notMoved(path, data.tempNumber, placed.reason);
      done.settled = Settled::kKept;
      return done;
  }
}

void DiskTarget::makeRoom(void* target) {
  static_cast<DiskTarget*>(target)->retireOldest();
}

// The oldest entry of the output, said (a placing once its writer is
// done with it). Everything said meanwhile is that entry's, said at once.
void DiskTarget::retireOldest() {
  const OrderedOutput::Entry& entry = output_.front();
  ordered_.sayNow(true);
  if (entry.kind == OrderedOutput::kPlacing) {
    pool_.await(entry.placing);
    finishPlacing(entry.placing);
  } else {
    ordered_.say(entry.kind, output_.textOf(entry));
  }
  ordered_.sayNow(false);
  output_.pop();
}

void DiskTarget::retireReady() {
  while (!output_.empty()) {
    const OrderedOutput::Entry& entry = output_.front();
    if (entry.kind == OrderedOutput::kPlacing && !pool_.ready(entry.placing)) return;
    retireOldest();
  }
}

void DiskTarget::drainAll() {
  while (!output_.empty()) retireOldest();
}

// Until no placing in `dir` is unfinished; what the front of the output
// needs of the main thread is done meanwhile (a writer may wait on it).
void DiskTarget::awaitIdle(DirectoryStream* dir) {
  uint32_t slot = pool_.slotOf(dir);
  if (slot == kNoSlot) return;
  while (pool_.unfinished(slot)) {
    uint32_t seen = pool_.completions();
    const OrderedOutput::Entry& entry = output_.front();
    if (entry.kind != OrderedOutput::kPlacing || pool_.ready(entry.placing))
      retireOldest();
    else
      pool_.awaitCompletion(seen);
  }
}

void DiskTarget::beforeRecord() {
  if (!pool_.running()) return;
  retireReady();
  while (!output_.hasRoom(kRecordEntries, kRecordText)) retireOldest();
}

void DiskTarget::finishAll() {
  drainAll();
  pool_.stop();
}

// A handed-on record, finished as the loop and placeNow would have
// finished it, with what its writer found.
void DiskTarget::finishPlacing(uint32_t number) {
  PlacingJob& job = pool_.job(number);
  DirectorySlot& slot = pool_.slot(job.slot);
  std::memcpy(path_, slot.path, slot.pathLength);
  path_[slot.pathLength] = '/';
  std::memcpy(path_ + slot.pathLength + 1, job.name, job.nameLength + 1);
  const StreamData& data = job.data;
  Placing done{Settled::kLost, 0,
               FilePlaced{FilePlaced::kDone, FileIdentity{0, 0, false}, nullptr}};
  if (!reportUnplaceable(path_, job.stream, data)) {
    if (data.kind == StreamData::kTempFile) {
      done = afterMove(path_, data, job.placed);
    } else {
      bool needsMain = job.state.load() == PlacingJob::kNeedsMain;
      done = afterPending(slot.dir, *slot.made, job.name, path_, job.stream, job.placed);
      if (needsMain) {
        // The writer waits: the directory's set is the main thread's.
        if (done.placed.result != FilePlaced::kMadeByThisRun)
          slot.made->add(done.placed.identity, job.name);
        pool_.resolve(number);
      }
    }
  }
  if (done.placed.result == FilePlaced::kMadeByThisRun) {
    record_.parentNumber = job.parentNumber;
    record_.type = job.type;
    record_.nameLength = job.nameLength;
    record_.nameTooLong = false;
    std::memcpy(record_.name, job.name, job.nameLength + 1);
    const char* reason = messages_->sameNameAs(slot.path, slot.pathLength,
                                               done.placed.earlier ? done.placed.earlier : "?");
    KeptData kept = keep(job.stream);
    messages_->refuseFile(slot.path, record_, reason, kept);
  } else {
    finishFile(job.type, job.parentNumber, path_, job.stream, data, done);
  }
  if (DirectoryStream* left = pool_.retire(number)) vorn::closeDirectory(left);
}

KeptData DiskTarget::keep(uint32_t stream) {
  KeptStream kept = store_->keep(stream);
  if (kept.result == KeptStream::kNoStream) return KeptData{KeptData::kNoStream, 0};
  if (kept.result == KeptStream::kNotKept) return KeptData{KeptData::kLost, 0};
  if (kept.cutToReport) messages_->dataCut(paths_.of(kept.number));
  store_->settle(stream, Settled::kKept);
  return KeptData{KeptData::kStays, kept.number};
}

void DiskTarget::keepUnclaimed(uint32_t first, const char* what) {
  uint32_t count = store_->count();
  TempRange kept{0, 0, 0};
  uint32_t empty = 0;
  for (uint32_t stream = first; stream < count; ++stream) {
    // An empty stream has no data to keep: no file is made for it (a
    // crafted archive can hold millions of them in a few bytes).
    if (store_->take(stream).empty()) {
      ++empty;
      continue;
    }
    KeptData data = keep(stream);
    if (data.fate == KeptData::kStays) kept.add(data.number);
  }
  if (what)
    messages_->unclaimed(count - first, what, kept, empty);
  else
    messages_->dataSectionCut(kept);
}

}  // namespace vorn
