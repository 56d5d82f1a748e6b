#include "extract/replay/file_placing.h"

#include <cerrno>

#include "extract/staging/temp_files.h"
#include "extract/staging/temp_name.h"

namespace vorn {

namespace {

PlaceResult writeInPlace(DirectoryStream* dir, const char* name, const StreamData& data) {
  CreateResult created;
  FileHandle file = createFileIn(dir, name, &created);
  if (created == CreateResult::kExists && removeIn(dir, name) == Outcome::kDone)
    file = createFileIn(dir, name, &created);
  if (file == kNoFile) return PlaceResult::kCannotCreate;
  bool written = writeStreamData(data, file) == Outcome::kDone;
  int reason = errno;
  if (closeFileHandle(file) != Outcome::kDone && written) {
    written = false;
    reason = errno;
  }
  errno = reason;
  return written ? PlaceResult::kPlaced : PlaceResult::kCannotWrite;
}

PlaceResult moveInPlace(DirectoryStream* dir, const char* name, const StreamData& data) {
  if (!isOurTempFile(data.tempDir, data.tempNumber, data.fileIndex))
    return PlaceResult::kTempFileGone;
  char temp[kTempNameLength + 1];
  tempName(temp, data.tempNumber);
  if (renameIn(data.tempDir, temp, dir, name, RenameRule::kReplace) == Outcome::kDone)
    return PlaceResult::kPlaced;
  int reason = errno;
  if (typeIn(dir, name, LinkRule::kRefuse) != PathType::kMissing) {
    removeIn(dir, name);
    if (renameIn(data.tempDir, temp, dir, name, RenameRule::kReplace) == Outcome::kDone)
      return PlaceResult::kPlaced;
    reason = errno;
  }
  errno = reason;
  return PlaceResult::kCannotMove;
}

}  // namespace

PlaceResult placeData(DirectoryStream* dir, const char* name, const StreamData& data) {
  if (data.kind == StreamData::kTempFile) return moveInPlace(dir, name, data);
  return writeInPlace(dir, name, data);
}

}  // namespace vorn
