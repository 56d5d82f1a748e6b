#include "extract/staging/stream_store.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/checks.h"

namespace vorn {

void StreamStore::setUp(const PoolSettings& settings, DirectoryStream* baseDir, const char* base,
                        Reporter* reporter) {
  baseDir_ = baseDir;
  reporter_ = reporter;
  paths_.setBase(base);
  temps_.setUp(baseDir);
  ledger_.reset(&makePagesScratch, this);
  used_ = 0;
  // A stream's size is held in 32 bits, and a share within a block of 2^32
  // would let one wrap: no stream may grow that large before it moves on.
  share_ = settings.share < kMaxShare ? settings.share : kMaxShare;
  capacity_ = settings.capacity;
  memory_ = capacity_ ? new (std::nothrow) uint8_t[capacity_] : nullptr;
  if (!memory_) capacity_ = 0;
  scratch_.setUp(&temps_, base, reporter, share_ == 0);
  entry_ = nullptr;
  file_ = kNoFile;
  outOfEntries_ = false;
  filesWithoutRoom_ = 0;
  shortage_ = NoRoom::kNo;
}

void StreamStore::release() {
  delete[] memory_;
  memory_ = nullptr;
  capacity_ = used_ = 0;
  scratch_.release();
}

FileHandle StreamStore::makePagesScratch(void* store) {
  return static_cast<StreamStore*>(store)->temps_.createScratch();
}

// What the next stream may fill in memory.
uint32_t StreamStore::room() const {
  uint32_t left = capacity_ - used_;
  return left < share_ ? left : share_;
}

void StreamStore::begin() {
  entry_ = outOfEntries_ ? nullptr : ledger_.add();
  if (!entry_ && !outOfEntries_) {
    outOfEntries_ = true;
    reporter_->loss(
        "cannot keep the list of data streams: %s; the data of stream %u and later is "
        "skipped",
        lastErrorText(), static_cast<unsigned>(ledger_.count()));
  }
  stream_ = ledger_.count() - 1;
  file_ = kNoFile;
  cut_ = false;
  memoryFilled_ = 0;
  if (!entry_)
    writing_ = Writing::kNowhere;
  else if (room() > 0)
    writing_ = Writing::kMemory;
  else if (scratch_.ready() && (!scratch_.stagingFull() || scratch_.flush()))
    writing_ = Writing::kScratch;
  else
    // A file of its own is made with the first byte: an empty stream never
    // needs one.
    writing_ = Writing::kFileOnFirstByte;
  memoryStart_ = memory_ + used_;
  scratchStart_ = scratch_.end();
}

// The decoder writes into the pool's memory while the stream fits its
// share there, into the scratch file's staging block while it goes there,
// and into our own block once the stream has a file of its own.
SinkSpace StreamStore::space() {
  if (writing_ == Writing::kMemory && memoryFilled_ == room()) {
    // Outgrew the memory: on to the scratch file while it is within its
    // share, else to a file of its own; what it has so far goes along.
    if (memoryFilled_ < share_ && scratch_.ready())
      moveToScratch();
    else
      moveToFile();
  } else if (writing_ == Writing::kScratch && scratch_.stagingFull()) {
    if (scratch_.end() - scratchStart_ >= share_) {
      moveToFile();
    } else if (!scratch_.flush()) {
      writing_ = Writing::kNowhere;  // lost with the block; the rest goes nowhere
      entry_->place = StreamPlace::kLost;
      if (noRoomIn(scratch_.failure()) != NoRoom::kNo) markNoRoom(entry_, scratch_.failure());
    }
  }
  if (writing_ == Writing::kMemory)
    return SinkSpace{memoryStart_ + memoryFilled_, room() - memoryFilled_};
  if (writing_ == Writing::kScratch) return SinkSpace{scratch_.space(), scratch_.room()};
  return SinkSpace{fileBlock_, kBlockSize};
}

void StreamStore::append(uint32_t count) {
  switch (writing_) {
    case Writing::kMemory:
      memoryFilled_ += count;
      return;
    case Writing::kScratch:
      scratch_.appended(count);
      return;
    case Writing::kFileOnFirstByte:
      if (count == 0) return;
      moveToFile();
      writeBlock(count);
      return;
    case Writing::kFile:
      writeBlock(count);
      return;
    case Writing::kNowhere:
      return;
  }
}

void StreamStore::writeBlock(uint32_t count) {
  if (count == 0 || writing_ != Writing::kFile) return;
  if (fileWriter_.write(fileBlock_, count) != Outcome::kDone) abandonFile(errno);
}

// A write to the stream's temporary file failed for `reason`: the file,
// which holds part of the data at most, is closed and removed while it is
// ours, the stream's data is lost, and nothing more is written. Said
// here, but for want of room, which is counted.
void StreamStore::abandonFile(int reason) {
  if (file_ != kNoFile) closeFileHandle(file_);
  file_ = kNoFile;
  writing_ = Writing::kNowhere;
  const InTempFile temp = entry_->temp;
  if (temps_.isOurs(temp.number, temp.fileIndex)) {
    char name[kTempNameLength + 1];
    tempName(name, temp.number);
    removeIn(baseDir_, name);
  }
  entry_->place = StreamPlace::kLost;
  entry_->writeFailed = true;
  if (noRoomIn(reason) != NoRoom::kNo)
    markNoRoom(entry_, reason);
  else
    reporter_->loss("%s: cannot write temporary file: %s", paths_.of(temp.number),
                    errorText(reason));
}

// The data of `entry` found no room: counted once.
void StreamStore::markNoRoom(StreamEntry* entry, int reason) {
  if (entry->noRoom) return;
  entry->noRoom = true;
  ++filesWithoutRoom_;
  if (shortage_ == NoRoom::kNo) shortage_ = noRoomIn(reason);
}

void StreamStore::lostForRoom(uint32_t stream, int reason) {
  if (StreamEntry* entry = ledger_.at(stream)) markNoRoom(entry, reason);
}

void StreamStore::dropped(uint32_t stream) {
  StreamEntry* entry = ledger_.at(stream);
  if (!entry || !entry->noRoom) return;
  entry->noRoom = false;
  --filesWithoutRoom_;
}

// Appends what a stream that outgrew the memory has there to the scratch
// file, where it goes on.
void StreamStore::moveToScratch() {
  uint32_t held = memoryFilled_;
  writing_ = Writing::kScratch;
  if (scratch_.stagingFull() && !scratch_.flush()) held = 0;
  bool kept = !scratch_.refused();
  scratchStart_ = scratch_.end();
  if (kept && held > 0) kept = scratch_.append(memoryStart_, held);
  if (!kept) {
    writing_ = Writing::kNowhere;
    entry_->place = StreamPlace::kLost;
    if (noRoomIn(scratch_.failure()) != NoRoom::kNo) markNoRoom(entry_, scratch_.failure());
  }
}

// Writes what a stream that outgrew its share has in the scratch file so
// far to its own file (when it has one), and gives its place there back:
// the next stream's bytes go where its began.
bool StreamStore::copyFromScratch() {
  bool copied =
      file_ == kNoFile ||
      scratch_.copyTo(scratchStart_, static_cast<uint32_t>(scratch_.end() - scratchStart_),
                      &fileWriter_) == Outcome::kDone;
  scratch_.giveBack(scratchStart_);
  return copied;
}

// Gives the stream a temporary file, with the bytes it had in the pool.
void StreamStore::moveToFile() {
  uint32_t held = writing_ == Writing::kMemory ? memoryFilled_ : 0;
  bool fromScratch = writing_ == Writing::kScratch;
  writing_ = Writing::kNowhere;
  uint32_t number = 0;
  uint64_t index = 0;
  file_ = temps_.create(stream_, &number, &index);
  if (file_ == kNoFile) {
    int reason = errno;
    if (fromScratch) copyFromScratch();
    entry_->place = StreamPlace::kLost;
    if (noRoomIn(reason) != NoRoom::kNo)
      markNoRoom(entry_, reason);
    else
      reporter_->loss("%s: cannot create temporary file: %s; its data is skipped",
                      paths_.of(stream_), errorText(reason));
    return;
  }
  entry_->place = StreamPlace::kTempFile;
  entry_->temp = InTempFile{index, number};
  writing_ = Writing::kFile;
  fileWriter_.start(file_);
  bool written = fromScratch ? copyFromScratch()
                             : held == 0 || fileWriter_.write(memoryStart_, held) == Outcome::kDone;
  if (!written) abandonFile(errno);
}

void StreamStore::markCut() {
  cut_ = true;
}

void StreamStore::end() {
  if (!entry_) return;
  switch (writing_) {
    case Writing::kFileOnFirstByte:  // empty: it takes no room anywhere
      entry_->place = StreamPlace::kMemory;
      entry_->memory = InMemory{0, 0};
      break;
    case Writing::kMemory:
      entry_->place = StreamPlace::kMemory;
      entry_->memory = InMemory{used_, memoryFilled_};
      used_ += memoryFilled_;
      break;
    case Writing::kScratch:
      entry_->place = StreamPlace::kScratch;
      entry_->scratch =
          InScratch{scratchStart_, static_cast<uint32_t>(scratch_.end() - scratchStart_)};
      break;
    case Writing::kFile:
    case Writing::kNowhere:
      break;  // placed when it moved: a temporary file, or lost
  }
  if (cut_) {
    // Reported naming the file that holds the data: for a stream still in
    // the pool, that is decided later.
    entry_->cut = true;
    if (entry_->place == StreamPlace::kMemory || entry_->place == StreamPlace::kScratch)
      entry_->cutToReport = true;
    else
      reporter_->loss(
          "%s: the data section ends inside this file's data",
          paths_.of(entry_->place == StreamPlace::kTempFile ? entry_->temp.number : stream_));
  }
  if (file_ == kNoFile) return;
  // A stream that ends in zeros gets its last hole and its length here.
  bool written = fileWriter_.finish() == Outcome::kDone;
  int reason = errno;
  FileHandle file = file_;
  file_ = kNoFile;
  if (closeFileHandle(file) != Outcome::kDone && written) {
    written = false;
    reason = errno;
  }
  if (!written) abandonFile(reason);
}

void StreamStore::finish() {
  // What is still staged goes to the scratch file before the replay.
  scratch_.finish();
}

// A stream's bytes in the scratch file are wanted no more once it leaves
// there: placed, kept in a file of its own, or lost.
void StreamStore::leaveScratch(const StreamEntry& entry) {
  if (entry.place == StreamPlace::kScratch)
    scratch_.discard(entry.scratch.offset, entry.scratch.size);
}

StreamData StreamStore::dataOf(const StreamEntry& entry) {
  StreamData data{};
  data.cut = entry.cut;
  data.cutToReport = entry.cutToReport;
  data.writeFailed = entry.writeFailed;
  data.noRoom = entry.noRoom;
  switch (entry.place) {
    case StreamPlace::kMemory:
      data.kind = StreamData::kMemory;
      data.bytes = memory_ + entry.memory.offset;
      data.size = entry.memory.size;
      break;
    case StreamPlace::kScratch:
      data.size = entry.scratch.size;
      data.scratch = &scratch_;
      data.scratchOffset = entry.scratch.offset;
      data.kind = scratch_.intact(data.scratchOffset, data.size) ? StreamData::kScratch
                                                                 : StreamData::kScratchLost;
      if (data.kind == StreamData::kScratchLost && noRoomIn(scratch_.failure()) != NoRoom::kNo)
        data.noRoom = true;
      break;
    case StreamPlace::kTempFile:
      data.kind = StreamData::kTempFile;
      data.tempDir = baseDir_;
      data.tempNumber = entry.temp.number;
      data.fileIndex = entry.temp.fileIndex;
      break;
    case StreamPlace::kLost:
      data.kind = StreamData::kLost;
      if (entry.writeFailed) data.tempNumber = entry.temp.number;
      break;
    case StreamPlace::kPlaced:
    case StreamPlace::kKept:
      data.kind = StreamData::kSettled;
      break;
  }
  return data;
}

StreamData StreamStore::locate(uint32_t stream) {
  const StreamEntry* entry = ledger_.at(stream);
  if (!entry) {
    StreamData none{};
    none.kind = StreamData::kNoStream;
    return none;
  }
  return dataOf(*entry);
}

// A stream whose record takes it nowhere keeps its data in a temporary
// file; an empty one needs none.
KeptData StreamStore::keep(uint32_t stream) {
  StreamEntry* entry = ledger_.at(stream);
  if (!entry) return KeptData{KeptData::kNoStream, 0, false};
  if (entry->place == StreamPlace::kTempFile)
    return KeptData{KeptData::kStays, entry->temp.number, false};
  if (entry->place != StreamPlace::kMemory && entry->place != StreamPlace::kScratch)
    return KeptData{KeptData::kLost, 0, false};
  StreamData data = dataOf(*entry);
  if (data.empty()) return KeptData{KeptData::kEmpty, 0, false};  // an empty stream takes no file
  if (data.kind == StreamData::kScratchLost && data.noRoom) {
    // Lost where it waited, for want of room: counted, as a full disk is.
    markNoRoom(entry, scratch_.failure());
    leaveScratch(*entry);
    entry->place = StreamPlace::kLost;
    return KeptData{KeptData::kLost, 0, false};
  }
  uint32_t number;
  uint64_t index;
  FileHandle file = temps_.create(stream, &number, &index);
  bool kept = file != kNoFile && writeStreamData(data, file) == Outcome::kDone;
  int reason = errno;
  if (file != kNoFile && closeFileHandle(file) != Outcome::kDone && kept) {
    kept = false;
    reason = errno;
  }
  if (!kept) {
    if (file != kNoFile && temps_.isOurs(number, index)) {
      char name[kTempNameLength + 1];
      tempName(name, number);
      removeIn(baseDir_, name);  // holding only part of the data
    }
    if (noRoomIn(reason) != NoRoom::kNo)
      markNoRoom(entry, reason);
    else
      reporter_->loss("%s: cannot keep the data of stream %u: %s", paths_.of(stream),
                      static_cast<unsigned>(stream), errorText(reason));
    leaveScratch(*entry);
    entry->place = StreamPlace::kLost;  // gone for good
    return KeptData{KeptData::kLost, 0, false};
  }
  leaveScratch(*entry);
  bool cutToReport = entry->cutToReport;
  entry->place = StreamPlace::kTempFile;
  entry->temp = InTempFile{index, number};
  entry->cutToReport = false;
  return KeptData{KeptData::kStays, number, cutToReport};
}

void StreamStore::settle(uint32_t stream, StreamPlace how) {
  VORN_CHECK(how == StreamPlace::kPlaced || how == StreamPlace::kKept || how == StreamPlace::kLost);
  StreamEntry* entry = ledger_.at(stream);
  if (!entry) return;
  leaveScratch(*entry);
  entry->place = how;  // kKept: `temp` stays, the file it stays in
  entry->cutToReport = false;
}

// A top-level entry may carry the very name of one of our temporary files
// (an archived tree can hold a file called temp.00000003, and a refused
// entry's data may wait in temp.00000000), or a name that reaches one on
// this file system: that file is moved to a free name first.
ClearedWay StreamStore::makeWayFor(const char* name, uint32_t ownStream) {
  ClearedWay way{ClearedWay::kClear, 0, 0};
  uint32_t number;
  if (looksLikeTempName(name, &number)) {
    way = moveOff(number, ownStream, nullptr);
    if (way.result == ClearedWay::kFailed) return way;
  }
  FileIdentity seen{0, 0, false};
  if (temps_.numberAt(name, &number)) {
    seen = identityIn(baseDir_, name);
    ClearedWay alias = moveOff(number, ownStream, &seen);
    if (alias.result != ClearedWay::kClear) return alias;
  }
  return way;
}

// Moves our temporary file `number` aside when it holds data of a stream
// other than `ownStream` (and, for `seen`, is that very file).
ClearedWay StreamStore::moveOff(uint32_t number, uint32_t ownStream, const FileIdentity* seen) {
  ClearedWay way{ClearedWay::kClear, number, number};
  uint32_t stream;
  if (!temps_.ownerOf(number, &stream) || stream == ownStream) return way;
  StreamEntry* entry = ledger_.at(stream);
  if (!entry || (entry->place != StreamPlace::kTempFile && entry->place != StreamPlace::kKept) ||
      entry->temp.number != number || (seen && seen->index != entry->temp.fileIndex))
    return way;
  bool kept = entry->place == StreamPlace::kKept;
  uint32_t moved;
  if (!temps_.moveAside(number, stream, &moved)) {
    reporter_->loss("%s: cannot move this temporary file out of the way: %s", paths_.of(number),
                    lastErrorText());
    way.result = ClearedWay::kFailed;
    return way;
  }
  entry = ledger_.at(stream);
  if (entry) entry->temp.number = moved;
  way.to = moved;
  if (kept) way.result = ClearedWay::kMovedKept;
  return way;
}

}  // namespace vorn
