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

bool DiskTarget::makeWayFor(const char* name, uint32_t firstPending) {
  return store_->makeWayFor(name, firstPending);
}

DirectoryMade DiskTarget::makeDirectory(DirectoryStream* parent, const ListingRecord& record,
                                        const char* path) {
  printVerbose("!%c!%i!%s!\n", kRecordDirectory, static_cast<int32_t>(record.parentNumber), path);
  progressEntry(path);
  MakeResult made = makeDirectoryIn(parent, record.name);
  int reason = errno;
  if (made != MakeResult::kFailed) {
    OpenResult opened;
    DirectoryStream* dir = openDirectoryIn(parent, record.name, LinkRule::kRefuse, &opened);
    reason = errno;
    if (dir) return DirectoryMade{DirectoryMade::kOpened, dir, 0};
    if (opened == OpenResult::kLink)
      return DirectoryMade{DirectoryMade::kLinkStandsThere, nullptr, 0};
    if (opened == OpenResult::kNotDirectory) reason = EEXIST;
  }
  return DirectoryMade{DirectoryMade::kCannotCreate, nullptr, reason};
}

void DiskTarget::closeDirectory(DirectoryStream* dir) {
  vorn::closeDirectory(dir);
}

void DiskTarget::placeFile(DirectoryStream* dir, const ListingRecord& record, const char* path,
                           uint32_t stream) {
  StreamData data = store_->take(stream);
  uint32_t keptIn = 0;
  Settled settled = Settled::kLost;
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
      settled = writePending(dir, record.name, path, stream, data, &keptIn);
      break;
    case StreamData::kTempFile:
      settled = move(dir, record.name, path, data);
      keptIn = data.tempNumber;
      break;
    case StreamData::kSettled:
      break;
  }
  if (data.kind != StreamData::kNoStream) {
    if (data.cutToReport) messages_->dataCut(settled == Settled::kKept ? paths_.of(keptIn) : path);
    if (data.cut) messages_->incomplete(path);
    if (data.kind != StreamData::kSettled) store_->settle(stream, settled);
  }
  // The line names the temporary file of the stream's own number,
  // wherever the data came from; messages name the real file.
  printVerbose("!%c!%i!%s!%s!\n", record.type, static_cast<int32_t>(record.parentNumber), path,
               paths_.of(stream));
  progressEntry(path);
}

// Data that waits in the pool is written straight to its final path; when
// no file can be made there, it takes the temporary file's way.
Settled DiskTarget::writePending(DirectoryStream* dir, const char* name, const char* path,
                                 uint32_t stream, const StreamData& data, uint32_t* keptIn) {
  PlaceResult placed = placeData(dir, name, data);
  if (placed == PlaceResult::kPlaced) return Settled::kPlaced;
  int reason = errno;
  if (placed == PlaceResult::kCannotWrite) {
    reporter_->loss("%s: cannot write it: %s", path, std::strerror(reason));
    return Settled::kPlaced;
  }
  KeptStream kept = store_->keep(stream);
  if (kept.result != KeptStream::kKept) {
    reporter_->loss("%s: cannot create it: %s", path, std::strerror(reason));
    return Settled::kLost;
  }
  *keptIn = kept.number;
  return move(dir, name, path, store_->take(stream));
}

Settled DiskTarget::move(DirectoryStream* dir, const char* name, const char* path,
                         const StreamData& data) {
  PlaceResult placed = placeData(dir, name, data);
  int reason = errno;
  switch (placed) {
    case PlaceResult::kPlaced:
      return Settled::kPlaced;
    case PlaceResult::kTempFileGone:
      reporter_->loss(
          "%s: its temporary file %s was removed or replaced by another program; its data "
          "is lost",
          path, paths_.of(data.tempNumber));
      return Settled::kLost;
    default:
      reporter_->loss("%s: cannot move %s there: %s", path, paths_.of(data.tempNumber),
                      std::strerror(reason));
      return Settled::kKept;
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
  messages_->unclaimed(count - first, what, kept, empty);
}

}  // namespace vorn
