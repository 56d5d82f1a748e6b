/*
 * Claims, tracks and gives up the temporary files of one run in its base directory, once `setUp`
 * has emptied the tables. Waiting data enters through `createPending`, which tries a nameless file
 * first and falls back to `create`; a nameless file later ends in `name` or `closeNameless`, while
 * a named one may pass through `moveAside` and `settled`. The named paths share one record:
 * `nextFree_` steers the search, `owners_` holds the streams that sit under another number, and
 * `numbers_` leads from a file's identity back to its number.
 */
#include "extract/staging/temp_files.h"

#include <cerrno>

#include "extract/staging/temp_name.h"
#include "platform/interrupts.h"

namespace vorn {

namespace {

// Bounds each search for a free name; a base this full of other programs'
// temporary files is reported rather than searched for ever.
constexpr uint32_t kFreeNameAttempts = 1u << 20;

// The name after `number`, and where a search after `preferred` starts.
uint32_t firstCandidate(uint32_t preferred, uint32_t nextFree_) {
  return nextFree_ > preferred ? nextFree_ : preferred + 1;
}

}  // namespace

// Forgets the handles in `nameless_` without closing them, so `closeAll` has to come before a
// second `setUp`.
void TempFiles::setUp(DirectoryStream* baseDirectory, uint32_t namelessBound,
                      InterruptCleanup* cleanup) {
  base_ = baseDirectory;
  cleanup_ = cleanup;
  nextFree_ = 0;
  namelessBound_ = namelessBound;
  namelessRefused_ = false;
  owners_.clear();
  numbers_.clear();
  nameless_.clear();
  spareNameless_.clear();
}

// Tries names for `stream` with `claim` (a CreateResult for a name): its
// own number first, then the next free one.
template <class Claim>
bool TempFiles::claimName(uint32_t stream, Claim claim, uint32_t* number) {
  char name[kTempNameLength + 1];
  uint32_t candidate = stream;
  for (uint32_t attempt = 0; attempt < kFreeNameAttempts; ++attempt) {
    tempName(name, candidate);
    CreateResult result = claim(name);
    if (result == CreateResult::kCreated) {
      *number = candidate;
      return true;
    }
    if (result == CreateResult::kFailed) return false;
    // If stream 5 finds its name taken while `nextFree_` is 3, the search goes on at 6; with
    // `nextFree_` at 9 it goes on at 9. After that it steps by one.
    candidate = attempt == 0 ? firstCandidate(stream, nextFree_) : candidate + 1;
  }
  errno = EEXIST;
  return false;
}

// Called after each successful claim. When stream 5 ended up with number 6, `owners_[6]` becomes 5
// and `nextFree_` at least 7. A stream under its own number needs no entry, since `ownerOf` falls
// back to the number itself.
void TempFiles::noteName(uint32_t stream, uint32_t number, const FileIdentity& identity) {
  numbers_.set(identity, number);
  if (number >= nextFree_) nextFree_ = number + 1;
  if (number != stream) owners_[number] = stream;
}

FileHandle TempFiles::create(uint32_t stream, uint32_t* number, uint64_t* fileIndex) {
  FileHandle file = kNoFile;
  bool created = claimName(
      stream,
      [&](const char* name) {
        CreateResult result;
        file = createFileIn(base_, name, &result);
        return result;
      },
      number);
  if (!created) return kNoFile;
  FileIdentity identity = identityOfFile(file);
  *fileIndex = identity.valid ? identity.index : 0;
  noteName(stream, *number, identity);
  return file;
}

FileHandle TempFiles::createNameless(PendingFile* pending) {
  // A refusal lasts until the next `setUp`, so the file system is not asked again for each stream.
  // Reaching the bound is temporary: closing one nameless file makes room for another.
  if (namelessRefused_ || namelessOpen() >= namelessBound_) return kNoFile;
  FileHandle file = createNamelessFileIn(base_);
  if (file == kNoFile) {
    // None on this file system: named files from now on. Any other
    // failure is the named file's to meet and report.
    if (errno == EOPNOTSUPP) namelessRefused_ = true;
    return kNoFile;
  }
  uint32_t place;
  // Places are reused but never shifted, because `PendingFile::nameless` is an index into this
  // vector and must stay good while other files come and go.
  if (!spareNameless_.empty()) {
    place = spareNameless_.back();
    spareNameless_.pop_back();
    nameless_[place] = file;
  } else {
    place = static_cast<uint32_t>(nameless_.size());
    nameless_.push_back(file);
  }
  FileIdentity identity = identityOfFile(file);
  pending->fileIndex = identity.valid ? identity.index : 0;
  pending->nameless = place;
  return file;
}

FileHandle TempFiles::createPending(uint32_t stream, PendingFile* pending) {
  pending->number = stream;
  pending->nameless = kNamed;
  FileHandle file = createNameless(pending);
  if (file != kNoFile) return file;
  // The name and its place in the cleanup's table come in one hold: an
  // interrupt sees both or neither.
  holdInterrupts();
  file = create(stream, &pending->number, &pending->fileIndex);
  if (file != kNoFile && cleanup_) cleanup_->addPending(pending->number, pending->fileIndex);
  releaseInterrupts();
  return file;
}

bool TempFiles::name(uint32_t nameless, uint32_t stream, uint32_t* number) {
  FileHandle file = nameless_[nameless];
  bool named = claimName(
      stream,
      [&](const char* name) {
        // The link fails when something already stands at the name. Only errno tells that case,
        // which lets the search go on, from a real failure, which ends it.
        if (linkFileIn(file, base_, name) == Outcome::kDone) return CreateResult::kCreated;
        return errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
      },
      number);
  // Closing the file may change errno, and the caller reads the reason for a failed claim from
  // there.
  int reason = errno;
  if (named) noteName(stream, *number, identityOfFile(file));
  closeNameless(nameless);
  errno = reason;
  return named;
}

void TempFiles::closeNameless(uint32_t nameless) {
  // A second close of the same place does nothing. Otherwise the place would be listed as spare
  // twice and handed to two streams.
  if (nameless >= nameless_.size() || nameless_[nameless] == kNoFile) return;
  closeFileHandle(nameless_[nameless]);
  nameless_[nameless] = kNoFile;
  spareNameless_.push_back(nameless);
}

void TempFiles::closeAll() {
  for (uint32_t k = 0; k < nameless_.size(); ++k) closeNameless(k);
}

void TempFiles::settled(uint32_t number) {
  if (cleanup_) cleanup_->removePending(number);
}

bool TempFiles::moveAside(uint32_t number, uint32_t stream, uint32_t* newNumber) {
  char from[kTempNameLength + 1];
  char to[kTempNameLength + 1];
  tempName(from, number);
  // Starts above `number`, since the file itself holds that name.
  uint32_t candidate = firstCandidate(number, nextFree_);
  for (uint32_t attempt = 0; attempt < kFreeNameAttempts; ++attempt, ++candidate) {
    tempName(to, candidate);
    // A pending file's place in the cleanup's table follows it in the
    // same hold.
    holdInterrupts();
    bool moved = renameIn(base_, from, base_, to, RenameRule::kNoReplace) == Outcome::kDone;
    if (moved && cleanup_) cleanup_->movePending(number, candidate);
    releaseInterrupts();
    if (moved) {
      *newNumber = candidate;
      // The identity is read under the new name, so that `numberAt` answers with the number the
      // file has now.
      numbers_.set(identityIn(base_, to), candidate);
      if (candidate >= nextFree_) nextFree_ = candidate + 1;
      // The old number goes back to standing for its own stream in `ownerOf`, and the new one is
      // tied to the stream that moved.
      owners_.erase(number);
      owners_[candidate] = stream;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool TempFiles::ownerOf(uint32_t number, uint32_t* stream) const {
  auto found = owners_.find(number);
  *stream = found != owners_.end() ? found->second : number;
  return true;
}

bool TempFiles::isOurs(uint32_t number, uint64_t fileIndex) const {
  return isOurTempFile(base_, number, fileIndex);
}

bool TempFiles::numberAt(const char* name, uint32_t* number) const {
  uint64_t value;
  // With no named file noted yet, nothing can match, and the file system is not asked.
  if (numbers_.size() == 0 || !numbers_.find(identityIn(base_, name), &value)) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

// Compares whatever stands at the name now with the index noted at creation. An identity that
// cannot be read counts as not ours.
bool isOurTempFile(DirectoryStream* base, uint32_t number, uint64_t fileIndex) {
  char name[kTempNameLength + 1];
  tempName(name, number);
  FileIdentity identity = identityIn(base, name);
  return identity.valid && identity.index == fileIndex;
}

// Searches from `nextFree_` but leaves it unchanged and notes nothing in `numbers_` or `owners_`:
// the scratch file belongs to no stream.
FileHandle TempFiles::createScratch() {
  char name[kTempNameLength + 1];
  uint32_t candidate = nextFree_;
  for (uint32_t attempt = 0; attempt < kFreeNameAttempts; ++attempt, ++candidate) {
    tempName(name, candidate);
    CreateResult result;
    FileHandle file = createScratchFileIn(base_, name, &result);
    if (result == CreateResult::kCreated) return file;
    if (result == CreateResult::kFailed) return kNoFile;
  }
  errno = EEXIST;
  return kNoFile;
}

}  // namespace vorn
