#include "extract/replay/listing_replay.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "coro/window_ops.h"
#include "extract/replay/entry_check.h"

namespace vorn {

void ListingReplay::setUp(const char* base, DirectoryStream* baseDirectory, SiblingNames* nameSets,
                          MadeEntries* madeSets, ReplayTarget* replayTarget,
                          ReplayMessages* replayMessages) {
  prefixLength_ = static_cast<uint32_t>(std::strlen(base));
  std::memcpy(path_, base, prefixLength_ + 1);
  stackCount_ = 0;
  fileCounter_ = 0;
  recordCounter_ = 0;
  baseDir_ = baseDirectory;
  for (uint32_t level = 0; level <= kMaxDepth; ++level) {
    levelNames_[level] = &nameSets[level];
    levelMade_[level] = &madeSets[level];
  }
  levelNames_[0]->clear();
  levelMade_[0]->clear();
  takenName_ = nullptr;
  selection_ = nullptr;
  target_ = replayTarget;
  messages_ = replayMessages;
  target_->attach(ReplayLoop{&ListingReplay::refuseAsMade, this});
}

void ListingReplay::run() {
  BufferWindow* in = &input();
  for (;;) {
    if (!awaitInput(in)) return;  // a listing ends cleanly between records
    if (readListingRecord(in, &record_) == RecordRead::kTruncated) {
      messages_->endRefusal();
      messages_->truncated(recordCounter_ + 1);
      return;
    }
    handleRecord();
  }
}

void ListingReplay::finish() {
  target_->beforeRecord();
  messages_->endRefusal();
  while (stackCount_ > 0) {
    --stackCount_;
    target_->closeDirectory(stackDirs_[stackCount_], &levelNames_[stackCount_ + 1],
                            &levelMade_[stackCount_ + 1]);
  }
  target_->leaveBase(levelNames_[0]);
  // What is handed on may still find files without data: the count comes
  // after it.
  target_->finishAll();
  messages_->finish();
}

void ListingReplay::handleRecord() {
  target_->beforeRecord();
  uint32_t number = ++recordCounter_;
  if (!selection_) {
    handleTaken(number);
    return;
  }
  SelectionVerdict verdict = selection_->judge(record_, number);
  if (!verdict.take) {
    passBy();
    return;
  }
  if (verdict.pending > 0) {
    std::memcpy(&held_, &record_, offsetof(ListingRecord, name) + record_.nameLength + 1);
    for (uint32_t i = 0; i < verdict.pending; ++i) replayDeferred(selection_->deferred(i));
    std::memcpy(&record_, &held_, offsetof(ListingRecord, name) + held_.nameLength + 1);
  }
  handleTaken(number);
}

// A directory on the way to the record just read, as its own record came.
void ListingReplay::replayDeferred(const DeferredDirectory& directory) {
  record_.parentNumber = directory.parentNumber;
  record_.type = kRecordDirectory;
  record_.nameLength = directory.nameLength;
  record_.nameTooLong = false;
  std::memcpy(record_.name, directory.name, directory.nameLength);
  record_.name[directory.nameLength] = '\0';
  target_->beforeRecord();
  handleTaken(directory.number);
}

// A record the selection does not take: its data is not needed, and the
// directories it lies outside of are left as a full replay leaves them.
void ListingReplay::passBy() {
  if (record_.type != kRecordDirectory) target_->drop(fileCounter_++);
  if (messages_->insideRefusal(record_.parentNumber)) return;
  messages_->endRefusal();
  pop(record_.parentNumber);
}

void ListingReplay::handleTaken(uint32_t number) {
  bool isFile = record_.type != kRecordDirectory;
  if (messages_->insideRefusal(record_.parentNumber)) {
    if (isFile) {
      KeptData kept = target_->keep(fileCounter_++);
      messages_->passOver(&kept);
    } else {
      messages_->passOver(nullptr);
    }
    return;
  }
  messages_->endRefusal();
  pop(record_.parentNumber);
  if (const char* reason = refusalReason()) {
    if (isFile) {
      std::snprintf(reason_, sizeof reason_, "%s", reason);
      KeptData kept = target_->keep(fileCounter_++);
      messages_->refuseFile(path_, record_, reason_, kept);
    } else {
      messages_->refuseDirectory(number, path_, record_, reason);
    }
    return;
  }
  path_[prefixLength_] = '/';
  std::memcpy(path_ + prefixLength_ + 1, record_.name, record_.nameLength + 1);
  if (isFile)
    replayFile();
  else
    replayDirectory(number);
}

// Closes the directories the record lies outside of.
void ListingReplay::pop(uint32_t parentNumber) {
  while (stackCount_ > 0 && parentNumber < stackRecordNumbers_[stackCount_ - 1]) {
    --stackCount_;
    target_->closeDirectory(stackDirs_[stackCount_], &levelNames_[stackCount_ + 1],
                            &levelMade_[stackCount_ + 1]);
    prefixLength_ = stackPrefixLengths_[stackCount_];
    path_[prefixLength_] = '\0';
  }
}

// Null when the record may be replayed. A name is taken in its directory
// only once every other check has passed.
const char* ListingReplay::refusalReason() {
  uint32_t open = stackCount_ ? stackRecordNumbers_[stackCount_ - 1] : 0;
  if (record_.parentNumber != open) return messages_->parentNotOpen(record_.parentNumber);
  EntryVerdict verdict = checkEntry(record_, stackCount_, prefixLength_);
  if (verdict != EntryVerdict::kAccepted) return verdictReason(verdict);
  if (const char* earlier = levelNames_[stackCount_]->insert(record_.name, &takenName_))
    return messages_->sameNameAs(path_, prefixLength_, earlier);
  return nullptr;
}

void ListingReplay::replayDirectory(uint32_t number) {
  if (stackCount_ == 0 && !target_->makeWayFor(record_.name, kNoOwnStream)) {
    path_[prefixLength_] = '\0';
    messages_->refuseDirectoryNamed(number, path_, record_.name,
                                    "it would land on a pending temporary file");
    return;
  }
  DirectoryMade made =
      target_->makeDirectory(currentDir(), *levelMade_[stackCount_], record_, path_);
  switch (made.result) {
    case DirectoryMade::kOpened:
      remember(made.identity);
      push(number, made.dir);
      return;
    case DirectoryMade::kMadeByThisRun:
      path_[prefixLength_] = '\0';
      messages_->refuseDirectory(number, path_, record_, refusedAsMade(made.earlier));
      return;
    case DirectoryMade::kLinkStandsThere:
      messages_->refuseLinkedDirectory(number, path_);
      break;
    case DirectoryMade::kCannotCreate:
      messages_->refuseUnmadeDirectory(number, path_, made.reason);
      break;
  }
  path_[prefixLength_] = '\0';
}

void ListingReplay::push(uint32_t number, DirectoryStream* dir) {
  stackRecordNumbers_[stackCount_] = number;
  stackPrefixLengths_[stackCount_] = prefixLength_;
  stackDirs_[stackCount_] = dir;
  ++stackCount_;
  levelNames_[stackCount_]->clear();
  levelMade_[stackCount_]->clear();
  prefixLength_ += 1 + record_.nameLength;
}

void ListingReplay::replayFile() {
  uint32_t stream = fileCounter_++;
  // Its own stream may keep its temporary name: the rename lands it there.
  if (stackCount_ == 0 && !target_->makeWayFor(record_.name, stream)) {
    path_[prefixLength_] = '\0';
    KeptData kept = target_->keep(stream);
    messages_->refuseFile(path_, record_, "it would land on a pending temporary file", kept);
    return;
  }
  target_->placeFile(currentDir(), *levelMade_[stackCount_], record_, path_, stream, takenName_);
  path_[prefixLength_] = '\0';
}

void ListingReplay::refuseAsMade(void* loop, const char* path, uint32_t directoryLength,
                                 const char* name, uint32_t nameLength, const char* earlier,
                                 const KeptData& kept) {
  ReplayMessages* messages_ = static_cast<ListingReplay*>(loop)->messages_;
  messages_->refuseFileNamed(path, directoryLength, name, nameLength,
                             messages_->sameNameAs(path, directoryLength, earlier ? earlier : "?"),
                             kept);
}

// The entry just made or entered in the current directory, by its
// identity, under the name its level's SiblingNames keeps for it.
void ListingReplay::remember(const FileIdentity& identity) {
  levelMade_[stackCount_]->addDirectory(identity, takenName_);
}

// The reason for a record whose name reaches, on disk, an entry this run
// made: the path text holds the current directory.
const char* ListingReplay::refusedAsMade(const char* earlier) {
  return messages_->sameNameAs(path_, prefixLength_, earlier ? earlier : "?");
}

}  // namespace vorn
