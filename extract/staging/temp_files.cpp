/*
 * Claims numbered temporary names in one base directory by trying to create or rename onto them
 * and moving on when a name is taken. `setUp` must run first, since the other methods use its
 * directory and the tables it clears. `create` and `moveAside` record each file's identity and
 * number, which `numberAt` reads back, and both push `nextFree_` past the number they got, so
 * later searches skip names already passed. `owners_` holds just the files whose number differs
 * from their stream's or that were moved.
 */
#include "extract/staging/temp_files.h"

#include <cerrno>

#include "extract/staging/temp_name.h"

namespace vorn {

namespace {

// Bounds each search for a free name; a base this full of other programs'
// temporary files is reported rather than searched for ever.
constexpr uint32_t kFreeNameAttempts = 1u << 20;

// The name after `number`, and where a search after `preferred` starts.
uint32_t firstCandidate(uint32_t preferred, uint32_t nextFree_) {
  // With `preferred` 5, a `nextFree_` of 9 gives 9, while a `nextFree_` of 3 gives 6, so the
  // search never returns to the name just tried.
  return nextFree_ > preferred ? nextFree_ : preferred + 1;
}

}  // namespace

void TempFiles::setUp(DirectoryStream* baseDirectory) {
  base_ = baseDirectory;
  nextFree_ = 0;
  owners_.clear();
  numbers_.clear();
}

FileHandle TempFiles::create(uint32_t stream, uint32_t* number, uint64_t* fileIndex) {
  char name[kTempNameLength + 1];
  const uint32_t preferred = stream;
  uint32_t candidate = preferred;
  for (uint32_t attempt = 0; attempt < kFreeNameAttempts; ++attempt) {
    tempName(name, candidate);
    CreateResult result;
    FileHandle file = createFileIn(base_, name, &result);
    if (result == CreateResult::kCreated) {
      // The identity is taken from the open handle, not the name, so it describes the created file
      // even if the name changes hands meanwhile. Without a valid identity the caller gets index
      // 0.
      FileIdentity identity = identityOfFile(file);
      *number = candidate;
      *fileIndex = identity.valid ? identity.index : 0;
      numbers_.set(identity, candidate);
      if (candidate >= nextFree_) nextFree_ = candidate + 1;
      if (candidate != stream) owners_[candidate] = stream;
      return file;
    }
    if (result == CreateResult::kFailed) return kNoFile;
    // Only the first miss jumps ahead. If stream 5 finds its name taken while `nextFree_` is 9, it
    // tries 9, then 10; getting 10 sets `nextFree_` to 11 and `owners_[10]` to 5.
    candidate = attempt == 0 ? firstCandidate(preferred, nextFree_) : candidate + 1;
  }
  errno = EEXIST;
  return kNoFile;
}

bool TempFiles::moveAside(uint32_t number, uint32_t stream, uint32_t* newNumber) {
  char from[kTempNameLength + 1];
  char to[kTempNameLength + 1];
  tempName(from, number);
  uint32_t candidate = firstCandidate(number, nextFree_);
  for (uint32_t attempt = 0; attempt < kFreeNameAttempts; ++attempt, ++candidate) {
    tempName(to, candidate);
    if (renameIn(base_, from, base_, to, RenameRule::kNoReplace) == Outcome::kDone) {
      *newNumber = candidate;
      numbers_.set(identityIn(base_, to), candidate);
      if (candidate >= nextFree_) nextFree_ = candidate + 1;
      // The old number no longer stands for this file, so `ownerOf` falls back to its default for
      // it.
      owners_.erase(number);
      owners_[candidate] = stream;
      return true;
    }
    // Only a taken name is worth another try; any other error would end the search, with errno
    // left for the caller.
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
  // The empty check spares a file system lookup while no file has been recorded.
  if (numbers_.size() == 0 || !numbers_.find(identityIn(base_, name), &value)) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

bool isOurTempFile(DirectoryStream* base, uint32_t number, uint64_t fileIndex) {
  char name[kTempNameLength + 1];
  tempName(name, number);
  FileIdentity identity = identityIn(base, name);
  return identity.valid && identity.index == fileIndex;
}

FileHandle TempFiles::createScratch() {
  char name[kTempNameLength + 1];
  // A scratch name enters neither table and leaves `nextFree_` alone, as the file holds no single
  // stream.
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
