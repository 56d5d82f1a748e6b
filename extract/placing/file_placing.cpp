#include "extract/placing/file_placing.h"

#include <cerrno>

#include "extract/staging/temp_name.h"

namespace vorn {

namespace {

// Bounds the search for a free name beside the entry; a directory this
// full of names like ours is reported rather than searched for ever.
constexpr uint32_t kFreeNameAttempts = 1u << 16;

// Where the bytes of a new file come from: pool data, or a temporary file
// on another file system, read from its start to its end.
struct Source {
  const StreamData* data;
  FileHandle file;
};

Placed outcome(Placed::Result result, int reason = 0) {
  return Placed{result, FileIdentity{0, 0, false}, nullptr, reason};
}

// Writes the source into the new `file` and closes it; kDone when all of
// it went. `identity` gets the file's, taken while it is open, when
// `wanted` and when the writing failed: what a failed fill made is removed
// only while its name still holds it. (A close that fails once every byte
// went leaves it unknown, and the file stays: most fills need no look.)
Outcome fill(const DiskCalls& calls, const Source& source, FileHandle file, bool wanted,
             FileIdentity* identity, int* reason) {
  *identity = wanted ? calls.identityOfFile(file) : FileIdentity{0, 0, false};
  bool written = (source.data ? calls.writeStreamData(*source.data, file)
                              : calls.copyFileData(source.file, file)) == Outcome::kDone;
  *reason = errno;
  if (!written && !wanted) *identity = calls.identityOfFile(file);
  if (calls.closeFileHandle(file) != Outcome::kDone && written) {
    written = false;
    *reason = errno;
  }
  return written ? Outcome::kDone : Outcome::kFailed;
}

// Removes `name` while it is the file of `identity`, which this placing
// made: nothing left empty or in part where its data did not all go, and
// nothing another program put there in the meantime touched.
void removeMade(const DiskCalls& calls, DirectoryStream* dir, const char* name,
                const FileIdentity& identity) {
  if (sameFile(calls.identityIn(dir, name), identity)) calls.removeIn(dir, name);
}

// kMadeByThisRun when what stands at `name` is an entry of `made`.
Placed madeHere(const DiskCalls& calls, DirectoryStream* dir, MadeEntries& made, const char* name) {
  Placed found = outcome(Placed::kPlaced);
  if (made.lookUpFile(dir, name, calls, &found.earlier)) found.result = Placed::kMadeByThisRun;
  return found;
}

// After a move: the name must hold the file of `index` that was moved.
Placed landed(const DiskCalls& calls, DirectoryStream* dir, const char* name, uint64_t index) {
  Placed placed = outcome(Placed::kPlaced);
  placed.identity = calls.identityIn(dir, name);
  if (!placed.identity.valid || placed.identity.index != index) placed.result = Placed::kSwapped;
  return placed;
}

// Moves the file of `index` over whatever stands at `name`, which it
// replaces; an empty directory there is removed first.
MoveResult moveOver(const DiskCalls& calls, DirectoryStream* fromDir, const char* fromName,
                    uint64_t index, DirectoryStream* dir, const char* name, int* reason) {
  MoveResult moved = calls.moveFileIn(fromDir, fromName, index, dir, name, RenameRule::kReplace);
  if (moved != MoveResult::kFailed) return moved;
  *reason = errno;
  if (*reason != EXDEV && calls.typeIn(dir, name, LinkRule::kRefuse) == PathType::kDirectory &&
      calls.removeIn(dir, name) == Outcome::kDone) {
    moved = calls.moveFileIn(fromDir, fromName, index, dir, name, RenameRule::kReplace);
    if (moved == MoveResult::kFailed) *reason = errno;
  }
  return moved;
}

// Fills the file just made at `name`; data that did not all go leaves
// nothing there, empty or in part.
Placed fillAt(const DiskCalls& calls, DirectoryStream* dir, const char* name, const Source& source,
              FileHandle file) {
  FileIdentity made;
  int reason = 0;
  // Its identity is handed on only should a later name reach it.
  if (fill(calls, source, file, false, &made, &reason) == Outcome::kDone)
    return outcome(Placed::kPlaced);
  removeMade(calls, dir, name, made);
  return outcome(Placed::kCannotWrite, reason);
}

// A new file at `name`: made there exclusively, or, when something this
// run did not make stands there, made anew after it is removed, or made
// beside it under a free name and moved over it.
Placed writeNew(const DiskCalls& calls, DirectoryStream* dir, MadeEntries& made, const char* name,
                const Source& source, uint32_t stream) {
  CreateResult created;
  FileHandle file = calls.createFileIn(dir, name, &created);
  if (created == CreateResult::kCreated) return fillAt(calls, dir, name, source, file);
  if (created == CreateResult::kFailed) return outcome(Placed::kCannotCreate, errno);
  Placed placed = madeHere(calls, dir, made, name);
  if (placed.result == Placed::kMadeByThisRun) return placed;
  if (calls.removeNeverFollowsLinks) {
    // Removed and made anew: a rename over a file would cost a file system
    // such as ext4 a flush of the new file's data, each time.
    if (calls.removeIn(dir, name) != Outcome::kDone) return outcome(Placed::kCannotCreate, errno);
    file = calls.createFileIn(dir, name, &created);
    if (created == CreateResult::kCreated) return fillAt(calls, dir, name, source, file);
    return outcome(Placed::kCannotCreate, created == CreateResult::kExists ? EEXIST : errno);
  }
  char beside[kTempNameLength + 1];
  uint32_t number = stream;
  for (uint32_t attempt = 0; attempt < kFreeNameAttempts; ++attempt, ++number) {
    tempName(beside, number);
    file = calls.createFileIn(dir, beside, &created);
    if (created != CreateResult::kExists) break;
  }
  if (created != CreateResult::kCreated)
    return outcome(Placed::kCannotCreate, created == CreateResult::kExists ? EEXIST : errno);
  FileIdentity identity;
  int reason = 0;
  if (fill(calls, source, file, true, &identity, &reason) != Outcome::kDone) {
    removeMade(calls, dir, beside, identity);
    return outcome(Placed::kCannotWrite, reason);
  }
  MoveResult moved = moveOver(calls, dir, beside, identity.index, dir, name, &reason);
  if (moved == MoveResult::kMoved) return landed(calls, dir, name, identity.index);
  if (moved == MoveResult::kFailed) removeMade(calls, dir, beside, identity);
  return outcome(Placed::kCannotCreate, moved == MoveResult::kFailed ? reason : ENOENT);
}

// Across file systems: the temporary file's data copied to the name, the
// temporary file removed once the copy is whole.
Placed copyTemp(const DiskCalls& calls, DirectoryStream* dir, MadeEntries& made, const char* name,
                const StreamData& data, const char* temp, uint32_t stream) {
  InputFile opened;
  FileHandle from = calls.openFileIn(data.tempDir, temp, &opened);
  if (from == kNoFile)
    return errno == ENOENT ? outcome(Placed::kTempFileGone) : outcome(Placed::kCannotMove, errno);
  if (opened.identity.index != data.fileIndex) {
    calls.closeFileHandle(from);
    return outcome(Placed::kTempFileGone);
  }
  Placed placed = writeNew(calls, dir, made, name, Source{nullptr, from}, stream);
  int reason = errno;
  calls.closeFileHandle(from);
  if (placed.result == Placed::kPlaced) {
    FileIdentity still = calls.identityIn(data.tempDir, temp);
    if (still.valid && still.index == data.fileIndex) calls.removeIn(data.tempDir, temp);
  } else if (placed.result == Placed::kCannotCreate || placed.result == Placed::kCannotWrite) {
    placed.result = Placed::kCannotMove;
  }
  errno = reason;
  return placed;
}

// A nameless temporary file gets the name: linked there, never over
// anything at first; when something stands there it is removed and the
// link made anew (nameless files are made only where a removal cannot
// follow a link), and the name is looked at after. Across file systems its
// data is copied from the descriptor. The descriptor stays open: the
// store closes it.
Placed linkTemp(const DiskCalls& calls, DirectoryStream* dir, MadeEntries& made, const char* name,
                const StreamData& data, uint32_t stream) {
  if (calls.linkFileIn(data.tempFile, dir, name) == Outcome::kDone)
    return landed(calls, dir, name, data.fileIndex);
  int reason = errno;
  if (reason == EEXIST) {
    Placed standing = madeHere(calls, dir, made, name);
    if (standing.result == Placed::kMadeByThisRun) return standing;
    if (calls.removeIn(dir, name) != Outcome::kDone) {
      // As a rename over it says: a directory that is not empty stays.
      bool directory = calls.typeIn(dir, name, LinkRule::kRefuse) == PathType::kDirectory;
      return outcome(Placed::kCannotMove, directory ? EISDIR : errno);
    }
    if (calls.linkFileIn(data.tempFile, dir, name) == Outcome::kDone)
      return landed(calls, dir, name, data.fileIndex);
    reason = errno;
  }
  if (reason != EXDEV) return outcome(Placed::kCannotMove, reason);
  Placed placed = writeNew(calls, dir, made, name, Source{nullptr, data.tempFile}, stream);
  if (placed.result == Placed::kCannotCreate || placed.result == Placed::kCannotWrite)
    placed.result = Placed::kCannotMove;
  return placed;
}

Placed moveTemp(const DiskCalls& calls, DirectoryStream* dir, MadeEntries& made, const char* name,
                const StreamData& data, uint32_t stream) {
  char temp[kTempNameLength + 1];
  tempName(temp, data.tempNumber);
  MoveResult moved =
      calls.moveFileIn(data.tempDir, temp, data.fileIndex, dir, name, RenameRule::kNoReplace);
  int reason = errno;
  if (moved == MoveResult::kFailed && reason != EXDEV) {
    // Something stands there (or the system cannot move without replacing).
    Placed standing = madeHere(calls, dir, made, name);
    if (standing.result == Placed::kMadeByThisRun) return standing;
    moved = moveOver(calls, data.tempDir, temp, data.fileIndex, dir, name, &reason);
  }
  if (moved == MoveResult::kNotThatFile) return outcome(Placed::kTempFileGone);
  if (moved == MoveResult::kMoved) return landed(calls, dir, name, data.fileIndex);
  if (reason == EXDEV) return copyTemp(calls, dir, made, name, data, temp, stream);
  return outcome(Placed::kCannotMove, reason);
}

}  // namespace

Placed placeData(DirectoryStream* dir, MadeEntries& made, const char* name, const StreamData& data,
                 uint32_t stream, const DiskCalls& calls) {
  if (data.kind == StreamData::kTempFile)
    return data.nameless ? linkTemp(calls, dir, made, name, data, stream)
                         : moveTemp(calls, dir, made, name, data, stream);
  return writeNew(calls, dir, made, name, Source{&data, kNoFile}, stream);
}

}  // namespace vorn
