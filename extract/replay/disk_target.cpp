#include "extract/replay/disk_target.h"

#include <cerrno>
#include <cstring>

#include "extract/replay/file_placing.h"
#include "platform/console.h"
#include "platform/progress.h"

namespace vorn {

void DiskTarget::setUp(const char* base, StreamStore* store, ReplayMessages* messages,
                       Reporter* reporter) {
  store_ = store;
  messages_ = messages;
  reporter_ = reporter;
  paths_.setBase(base);
}

bool DiskTarget::makeWayFor(const char* name, uint32_t ownStream) {
  ClearedWay way = store_->makeWayFor(name, ownStream);
  if (way.result == ClearedWay::kMovedKept) messages_->keptDataMoved(name, way.from, way.to);
  return way.result != ClearedWay::kFailed;
}

DirectoryMade DiskTarget::makeDirectory(DirectoryStream* parent, MadeEntries& made,
                                        const ListingRecord& record, const char* path) {
  printVerbose("!%c!%i!%s!\n", kRecordDirectory, static_cast<int32_t>(record.parentNumber), path);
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

void DiskTarget::closeDirectory(DirectoryStream* dir) {
  vorn::closeDirectory(dir);
}

FilePlaced DiskTarget::placeFile(DirectoryStream* dir, MadeEntries& made,
                                 const ListingRecord& record, const char* path, uint32_t stream) {
  StreamData data = store_->take(stream);
  Placing done{Settled::kLost, 0,
               FilePlaced{FilePlaced::kDone, FileIdentity{0, 0, false}, nullptr}};
  switch (data.kind) {
    case StreamData::kNoStream:
      messages_->noData(path);
      break;
    case StreamData::kLost:
      reporter_->loss("%s: its data was lost (%s could not be created)", path, paths_.of(stream));
      break;
    case StreamData::kScratchLost:
      reporter_->loss("%s: its data was lost (the scratch file could not be written)", path);
      break;
    case StreamData::kMemory:
    case StreamData::kScratch:
      done = writePending(dir, made, record.name, path, stream, data);
      break;
    case StreamData::kTempFile:
      done = move(dir, made, record.name, path, stream, data);
      break;
    case StreamData::kSettled:
      break;
  }
  if (done.placed.result == FilePlaced::kMadeByThisRun) return done.placed;
  if (data.kind != StreamData::kNoStream) {
    if (data.cutToReport)
      messages_->dataCut(done.settled == Settled::kKept ? paths_.of(done.keptIn) : path);
    if (data.cut) messages_->incomplete(path);
    if (data.kind != StreamData::kSettled) store_->settle(stream, done.settled);
  }
  // The line names the temporary file of the stream's own number,
  // wherever the data came from; messages name the real file.
  printVerbose("!%c!%i!%s!%s!\n", record.type, static_cast<int32_t>(record.parentNumber), path,
               paths_.of(stream));
  progressEntry(path);
  return done.placed;
}

// Placed, as the store and the loop are to know it; a name that reaches an
// entry this run made goes back to the loop.
DiskTarget::Placing DiskTarget::placingOf(const Placed& placed, uint32_t keptIn) {
  bool ours = placed.result == Placed::kMadeByThisRun;
  return Placing{Settled::kPlaced, keptIn,
                 FilePlaced{ours ? FilePlaced::kMadeByThisRun : FilePlaced::kDone, placed.identity,
                            placed.earlier}};
}

// Data that waits in the pool is written straight to its final path; when
// no file can be made there, it takes the temporary file's way.
DiskTarget::Placing DiskTarget::writePending(DirectoryStream* dir, MadeEntries& made,
                                             const char* name, const char* path, uint32_t stream,
                                             const StreamData& data) {
  Placed placed = placeData(dir, made, name, data, stream);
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
  Placed placed = placeData(dir, made, name, data, stream);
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
