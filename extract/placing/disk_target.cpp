#include "extract/placing/disk_target.h"

#include <cerrno>
#include <cstring>

#include "extract/staging/temp_files.h"
#include "extract/staging/temp_name.h"
#include "report/progress.h"

namespace vorn {

namespace {

// What the store is to know of a file's data once its placing has ended
// with `result`.
StreamPlace settledBy(Placed::Result result) {
  switch (result) {
    case Placed::kCannotMove:
      return StreamPlace::kKept;  // it stays in its temporary file
    case Placed::kCannotCreate:   // and it could not be kept either
    case Placed::kCannotWrite:
    case Placed::kTempFileGone:
    case Placed::kSwapped:
      return StreamPlace::kLost;
    default:
      return StreamPlace::kPlaced;
  }
}

// A name that may reach one of our temporary files in the base: its very
// name, or where the base may fold names, a spelling it folds (case,
// trailing dots and spaces) or a short name (NAME~1.EXT).
bool mayReachTempName(const char* name, NameFolding folding) {
  uint32_t number;
  return looksLikeTempName(name, &number, folding) ||
         (folding == NameFolding::kFolded && std::strchr(name, '~') != nullptr);
}

}  // namespace

void DiskTarget::setUp(const char* base, Reporter* console) {
  paths_.setBase(base);
  store_ = nullptr;
  messages_ = nullptr;
  loop_ = ReplayLoop{nullptr, nullptr};
  baseDir_ = nullptr;
  lane_.setUp(console, this, &systemDiskCalls(), base);
  reporter_ = lane_.reporter();
}

void DiskTarget::prepare(StreamStore* store, ReplayMessages* messages, DirectoryStream* baseDir) {
  lane_.countPlacedIn(&store->interrupts());
  store_ = store;
  messages_ = messages;
  baseDir_ = baseDir;
}

bool DiskTarget::startWriters(uint32_t writers, SiblingNames* spareNames, MadeEntries* spareMade) {
  // The base's handle is read by every writer that copies a temporary
  // file: what it caches is asked now.
  shareForReading(baseDir_);
  return lane_.start(writers, spareNames, spareMade);
}

bool DiskTarget::makeWayFor(const char* name, uint32_t ownStream) {
  uint32_t number;
  // A temporary file that a placing in flight moves, or one a placing in
  // flight is still to keep data in, may be the one in the way: those are
  // settled first, as one thread would have settled them.
  if (mayReachTempName(name, store_->nameFolding()) ||
      store_->temporaryFiles().numberAt(name, &number))
    lane_.drain();
  ClearedWay way = store_->makeWayFor(name, ownStream);
  if (way.result == ClearedWay::kMovedKept) messages_->keptDataMoved(name, way.from, way.to);
  return way.result != ClearedWay::kFailed;
}

DirectoryMade DiskTarget::makeDirectory(DirectoryStream* parent, MadeEntries& made,
                                        const ListingRecord& record, const char* path) {
  // Made beside the placings in flight in `parent`, unless its name may
  // reach one of theirs: then after them, as in the listing's order.
  lane_.awaitReaching(parent, record.name);
  reporter_->line("!%c!%i!%s!\n", kRecordDirectory, static_cast<int32_t>(record.parentNumber),
                  path);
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
  if (makeResult == MakeResult::kExists &&
      made.lookUpDirectory(parent, record.name, identityOfDirectory(dir), systemDiskCalls(),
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
  // A directory with placings in flight stays open until the last.
  if (lane_.leave(dir, names, made)) vorn::closeDirectory(dir);
}

void DiskTarget::placeFile(DirectoryStream* dir, MadeEntries& made, const ListingRecord& record,
                           const char* path, uint32_t stream, const char* storedName) {
  StreamData data = store_->locate(stream);
  if (reportUnplaceable(path, stream, data)) {
    finishFile(record.type, record.parentNumber, path, stream, data, Placed::kCannotCreate);
    return;
  }
  // Files of the base, where the temporary files live, are placed here;
  // a name that is not kept cannot wait for its turn.
  PlacedBy by = !storedName       ? PlacedBy::kHereNow
                : dir == baseDir_ ? PlacedBy::kHere
                                  : PlacedBy::kWriter;
  FileJob job{dir,
              &made,
              storedName ? storedName : record.name,
              storedName,
              data,
              stream,
              record.type,
              record.parentNumber,
              record.nameLength};
  uint32_t directoryLength = static_cast<uint32_t>(std::strlen(path)) - 1 - record.nameLength;
  lane_.place(job, path, directoryLength, by);
}

bool DiskTarget::reportUnplaceable(const char* path, uint32_t stream, const StreamData& data) {
  switch (data.kind) {
    case StreamData::kNoStream:
      messages_->noData(path);
      return true;
    case StreamData::kLost:
      // Data that found no room was counted where it was lost.
      if (data.noRoom) return true;
      if (data.writeFailed)
        reporter_->loss("%s: its data was lost (%s could not be written)", path,
                        paths_.of(data.tempNumber));
      else
        reporter_->loss("%s: its data was lost (%s could not be created)", path, paths_.of(stream));
      return true;
    case StreamData::kScratchLost:
      if (data.noRoom)
        store_->lostForRoom(stream, data.scratch->failure());
      else
        reporter_->loss("%s: its data was lost (the scratch file could not be written)", path);
      return true;
    case StreamData::kSettled:
      return true;
    default:
      return false;
  }
}

Placed DiskTarget::finish(const FileJob& job, const char* path, uint32_t directoryLength,
                          const Placed& placed) {
  StreamData data = job.data;
  Placed final = data.kind == StreamData::kTempFile ? afterMove(job.stream, path, &data, placed)
                                                    : afterPending(job, path, &data, placed);
  if (final.result == Placed::kMadeByThisRun) {
    // The loop refuses it, as it refuses every entry; its data stays.
    loop_.refuseAsMade(loop_.loop, path, directoryLength, job.name, job.nameLength, final.earlier,
                       keepData(job.stream));
    return final;
  }
  finishFile(job.type, job.parentNumber, path, job.stream, data, final.result);
  return final;
}

void DiskTarget::finishFile(uint8_t type, uint32_t parentNumber, const char* path, uint32_t stream,
                            const StreamData& data, Placed::Result result) {
  if (data.kind != StreamData::kNoStream) {
    StreamPlace settled = settledBy(result);
    if (data.cutToReport)
      messages_->dataCut(settled == StreamPlace::kKept ? paths_.of(data.tempNumber) : path);
    if (data.cut) messages_->incomplete(path);
    if (data.kind != StreamData::kSettled) store_->settle(stream, settled);
  }
  // The line names the temporary file of the stream's own number,
  // wherever the data came from; messages name the real file.
  reporter_->line("!%c!%i!%s!%s!\n", type, static_cast<int32_t>(parentNumber), path,
                  paths_.of(stream));
  progressEntry(path);
}

// Data that waits in the pool is written straight to its final path
// (`placed` says how that went); when no file can be made there, it takes
// the temporary file's way.
Placed DiskTarget::afterPending(const FileJob& job, const char* path, StreamData* data,
                                const Placed& first) {
  Placed placed = first;
  // A writer that found no room met the disk before the files ahead of it
  // had given theirs back: it tries once more here, in its turn.
  if (placed.result != Placed::kPlaced && placed.result != Placed::kMadeByThisRun &&
      noRoomIn(placed.reason) != NoRoom::kNo && lane_.writersRunning())
    placed = placeData(job.dir, *job.made, job.name, *data, job.stream, systemDiskCalls());
  switch (placed.result) {
    case Placed::kPlaced:
    case Placed::kMadeByThisRun:
      return placed;
    case Placed::kCannotWrite:
      // What was made there is gone; a full disk is said once, at the end.
      if (noRoomIn(placed.reason) != NoRoom::kNo)
        store_->lostForRoom(job.stream, placed.reason);
      else
        reporter_->loss("%s: cannot write it: %s", path, errorText(placed.reason));
      return placed;
    default:
      break;
  }
  if (noRoomIn(placed.reason) != NoRoom::kNo) {
    // Keeping it would need room too: its data is lost, and counted.
    store_->lostForRoom(job.stream, placed.reason);
    Placed lost = placed;
    lost.result = Placed::kCannotCreate;
    return lost;
  }
  if (!store_->stage(job.stream)) {
    reporter_->loss("%s: cannot create it: %s", path, errorText(placed.reason));
    Placed lost = placed;
    lost.result = Placed::kCannotCreate;
    return lost;
  }
  // The cut, if any, is still to be said for this record.
  bool cutToReport = data->cutToReport;
  *data = store_->locate(job.stream);
  data->cutToReport = cutToReport;
  int createReason = placed.reason;
  Placed moved = placeData(job.dir, *job.made, job.name, *data, job.stream, systemDiskCalls());
  if (moved.result == Placed::kPlaced) store_->interrupts().filePlaced();
  return afterMove(job.stream, path, data, moved, &createReason);
}

Placed DiskTarget::afterMove(uint32_t stream, const char* path, StreamData* data,
                             const Placed& placed, const int* createReason) {
  Placed final = placed;
  switch (placed.result) {
    case Placed::kPlaced:
    case Placed::kMadeByThisRun:
      return final;
    case Placed::kTempFileGone:
      reporter_->loss(
          "%s: its temporary file %s was removed or replaced by another program; its data "
          "is lost",
          path, paths_.of(data->tempNumber));
      return final;
    case Placed::kSwapped:
      reporter_->loss(
          "%s: its temporary file %s was replaced by another program as it was moved there; "
          "what stands there is not its data, which is lost",
          path, paths_.of(data->tempNumber));
      final.identity = FileIdentity{0, 0, false};
      return final;
    default:
      break;
  }
  // It stays in its temporary file, which a nameless one is named for now.
  final.result = Placed::kCannotMove;
  if (data->nameless) {
    KeptData kept = store_->keep(stream);
    if (kept.fate != KeptData::kStays) {
      reporter_->loss(createReason ? "%s: cannot create it: %s" : "%s: cannot move it there: %s",
                      path, errorText(createReason ? *createReason : placed.reason));
      final.result = Placed::kCannotCreate;
      return final;
    }
    data->tempNumber = kept.number;
    data->nameless = false;
    data->tempFile = kNoFile;
  }
  if (createReason)
    messages_->notCreated(path, data->tempNumber, *createReason);
  else
    messages_->notMoved(path, data->tempNumber, placed.reason);
  return final;
}

KeptData DiskTarget::keep(uint32_t stream) {
  // Temporary names go in the listing's order: every file handed over
  // before this one is finished first.
  lane_.drain();
  return keepData(stream);
}

KeptData DiskTarget::keepData(uint32_t stream) {
  KeptData kept = store_->keep(stream);
  if (kept.fate != KeptData::kStays) return kept;
  if (kept.cutToReport) messages_->dataCut(paths_.of(kept.number));
  store_->settle(stream, StreamPlace::kKept);
  return kept;
}

void DiskTarget::drop(uint32_t stream) {
  StreamData data = store_->locate(stream);
  if (data.kind == StreamData::kNoStream || data.kind == StreamData::kSettled) return;
  // Only the very file this run made for it: another may stand there now.
  if (data.kind == StreamData::kTempFile &&
      isOurTempFile(baseDir_, data.tempNumber, data.fileIndex)) {
    char name[kTempNameLength + 1];
    tempName(name, data.tempNumber);
    removeIn(baseDir_, name);
  }
  store_->dropped(stream);
  store_->settle(stream, StreamPlace::kLost);
}

void DiskTarget::dropFrom(uint32_t first) {
  lane_.drain();
  for (uint32_t stream = first, count = store_->count(); stream < count; ++stream) drop(stream);
  sayNoRoom();
}

// The last word of the run: how many of the files it extracts a full disk
// cost.
void DiskTarget::sayNoRoom() {
  messages_->noRoom(store_->filesWithoutRoom(), store_->roomShortage());
}

void DiskTarget::keepUnclaimed(uint32_t first, const char* what) {
  lane_.drain();
  uint32_t count = store_->count();
  TempRange kept{0, 0, 0};
  uint32_t empty = 0;
  for (uint32_t stream = first; stream < count; ++stream) {
    // An empty stream has no data to keep: no file is made for it (a
    // crafted archive can hold millions of them in a few bytes).
    if (store_->locate(stream).empty()) {
      ++empty;
      continue;
    }
    KeptData data = keepData(stream);
    if (data.fate == KeptData::kStays) kept.add(data.number);
  }
  if (what)
    messages_->unclaimed(count - first, what, kept, empty);
  else
    messages_->dataSectionCut(kept);
  sayNoRoom();
}

void DiskTarget::beforeRecord() {
  lane_.catchUp();
}

void DiskTarget::finishAll() {
  lane_.finish();
}

}  // namespace vorn
