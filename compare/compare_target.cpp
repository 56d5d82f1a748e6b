/*
 * Turns the replay of an archive into lines about how a tree on disk differs from it.
 * makeDirectory opens the counterpart of a directory, placeFile has the judge compare a file
 * there, and closeDirectory reads the directory again for names the archive lacks. A null stream
 * marks a directory that is not looked at, which keeps everything below it silent. The path stack
 * relies on one closeDirectory for each makeDirectory, and the stream sizes on every stream being
 * taken in turn, compared or not.
 */
#include "compare/compare_target.h"

#include <cstdio>
#include <cstring>

#include "compare/sha256.h"
#include "compare/stream_comparer.h"
#include "compare/stream_digests.h"
#include "create/file_reading.h"
#include "platform/results.h"

namespace vorn {

namespace {

// A null `dir` is still given as kOpened: nothing to look at on disk is no failure of the replay.
DirectoryMade opened(DirectoryStream* dir) {
  return DirectoryMade{DirectoryMade::kOpened, dir, 0, FileIdentity{0, 0, false}, nullptr};
}

const char kIsDirectory[] = " is a directory on disk";
const char kIsOther[] = " is neither a file nor a directory on disk";

}  // namespace

CompareTarget::~CompareTarget() {
  releaseNames(&extras_);
}

void CompareTarget::setUp(const char* base, const char* root, DirectoryStream* rootDir,
                          const PatternSet* excludes, const FileIdentity& archive,
                          StreamSizes* sizes, ContentJudge* judge, ReplayMessages* messages,
                          Reporter* reporter) {
  // The 1 skips the "/" after the base: with base ".", "./a/b" is shown from offset 2, as "a/b".
  shownFrom_ = static_cast<uint32_t>(std::strlen(base)) + 1;
  root_ = root;
  rootDir_ = rootDir;
  excludes_ = excludes && !excludes->empty() ? excludes : nullptr;
  archive_ = archive;
  sizes_ = sizes;
  judge_ = judge;
  messages_ = messages;
  reporter_ = reporter;
  differences_ = 0;
  depth_ = 0;
  paths_[0] = '\0';
}

// The patterns want the offset where the last name starts: "src/gen/x.c" has length 11 and a name
// of 3, which gives 8.
bool CompareTarget::leftOut(const char* relative, uint32_t nameLength, bool isDirectory) const {
  if (!excludes_) return false;
  size_t length = std::strlen(relative);
  return excludes_->excludes(relative, length - nameLength, isDirectory);
}

// One line: `what`, the escaped path, and `after`.
void CompareTarget::say(const char* what, const char* relative, const char* after) {
  size_t n = std::strlen(what);
  std::memcpy(line_, what, n);
  n += escapePath(relative, line_ + n);
  size_t tail = std::strlen(after);
  std::memcpy(line_ + n, after, tail);
  n += tail;
  line_[n++] = '\n';
  reporter_->output(line_, n);
  // Only lines about differences are counted; losses go straight to the reporter and leave the
  // count alone.
  ++differences_;
}

// The entry's path as the messages name it: under the root as given.
const char* CompareTarget::diskPath(const char* relative) {
  // The text lives in `disk_` until the next call overwrites it, and a path too long for it is
  // cut.
  std::snprintf(disk_, sizeof disk_, "%s/%s", root_, relative);
  return disk_;
}

DirectoryMade CompareTarget::makeDirectory(DirectoryStream* parent, MadeEntries&,
                                           const ListingRecord& record, const char* path) {
  const char* relative = path + shownFrom_;
  size_t length = std::strlen(relative);
  // Pushed before any return, because closeDirectory pops for a null stream too. Inside "a/b" the
  // ends are 1 and 3, so closing "b" cuts the text at 3 and closing "a" at 1.
  std::memcpy(paths_, relative, length + 1);
  pathEnds_[depth_++] = static_cast<uint32_t>(length);
  if (!parent || leftOut(relative, record.nameLength, true)) return opened(nullptr);
  OpenResult result;
  DirectoryStream* dir = openDirectoryIn(parent, record.name, LinkRule::kFollow, &result);
  if (dir) return opened(dir);
  switch (result) {
    case OpenResult::kMissing:
      say("missing: ", relative, "/");
      break;
    case OpenResult::kNotDirectory:
      say("type: ", relative,
          typeIn(parent, record.name, LinkRule::kFollow) == PathType::kRegularFile
              ? "/ is a file on disk"
              : "/ is neither a file nor a directory on disk");
      break;
    case OpenResult::kOpened:
    case OpenResult::kLink:
    case OpenResult::kFailed:
      reporter_->loss("cannot open directory %s: %s", diskPath(relative), lastErrorText());
      break;
  }
  return opened(nullptr);
}

void CompareTarget::closeDirectory(DirectoryStream* dir, SiblingNames** names, MadeEntries**) {
  if (depth_ > 0) --depth_;
  if (!dir) return;
  // Directories closed below this one may have left a longer path in the buffer; cutting at the
  // recorded end restores this one's own.
  paths_[pathEnds_[depth_]] = '\0';
  sayExtras(dir, *names, paths_);
  vorn::closeDirectory(dir);
}

// The root is never pushed on the path stack, so its extras have an empty prefix. Its stream stays
// open, since it belongs to the caller.
void CompareTarget::leaveBase(SiblingNames* names) {
  if (rootDir_) sayExtras(rootDir_, names, "");
}

// What stands in `dir` (`relative` below the root) that the archive does
// not hold there, and creation would have archived.
void CompareTarget::sayExtras(DirectoryStream* dir, SiblingNames* names, const char* relative) {
  rewindDirectory(dir);
  // `extras_` is used as a stack: this directory's names go above the mark, are sorted and printed
  // from there, and are dropped at the end.
  const NamesMark mark = markNames(&extras_);
  size_t prefix = std::strlen(relative);
  char* path = candidate_;  // the relative path of each candidate
  std::memcpy(path, relative, prefix);
  if (prefix > 0) path[prefix++] = '/';
  while (DirectoryEntry* entry = readDirectoryEntry(dir)) {
    const char* name = entry->name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    // A name the archive holds here is no extra, even with another type on disk: makeDirectory or
    // placeFile deals with that.
    if (names->find(name)) continue;
    bool isDirectory = entry->kind == kEntryDirectory;
    if (entry->kind == kEntryOther) {
      if (entry->special) continue;
    } else if (entry->kind != kEntryDirectory) {
      // The remaining kinds do not settle what the entry is, so its type is looked up, following a
      // link to what it points at.
      PathType type = typeIn(dir, name, LinkRule::kFollow);
      if (type == PathType::kOther) continue;
      isDirectory = type == PathType::kDirectory;
    }
    size_t nameLength = std::strlen(name);
    if (prefix + nameLength >= sizeof candidate_) continue;
    std::memcpy(path + prefix, name, nameLength + 1);
    if (excludes_ && excludes_->excludes(path, prefix, isDirectory)) continue;
    // Compared by identity, so the archive is recognised inside the tree whatever its name there.
    if (archive_.valid && !isDirectory && sameFile(identityIn(dir, name), archive_)) continue;
    // The kind is reduced to two values because the printing loop reads it to decide on the
    // trailing "/"; a link to a directory counts as a directory.
    entry->kind = isDirectory ? kEntryDirectory : kEntryOther;
    if (!addName(&extras_, entry)) {
      reporter_->loss("out of memory for the entries of %s", diskPath(relative));
      break;
    }
  }
  // The loop ends the same way at the last entry and on a read error, so the error has to be asked
  // for. Names gathered before it are still printed.
  if (listingFailed(dir))
    reporter_->loss("cannot read directory %s: %s", diskPath(relative), lastErrorText());
  sortNames(&extras_, mark.count);
  for (uint32_t k = mark.count; k < extras_.count; ++k) {
    const ListedEntry& e = extras_.entries[k];
    std::memcpy(path + prefix, e.name, std::strlen(e.name) + 1);
    say("extra: ", path, e.kind == kEntryDirectory ? "/" : "");
  }
  dropNames(&extras_, mark);
}

void CompareTarget::placeFile(DirectoryStream* dir, MadeEntries&, const ListingRecord& record,
                              const char* path, uint32_t stream, const char*) {
  uint64_t size = 0;
  bool cut = false;
  // Taken before any return: a file that is left out or not looked at must still use up its size,
  // or the next file would get the wrong one.
  bool held = sizes_->next(&size, &cut);
  sayDataOf(messages_, path, held, cut);
  const char* relative = path + shownFrom_;
  if (!dir || !held || cut || leftOut(relative, record.nameLength, false)) return;
  Judged judged = judge_->judge(dir, record.name, stream, size);
  switch (judged.content) {
    case DiskContent::kSame:
      break;
    case DiskContent::kDiffers:
    // A file that was not compared gets the same line as a different one, so it never passes
    // silently as a match.
    case DiskContent::kNotCompared:
      say("differs: ", relative, "");
      break;
    case DiskContent::kMissing:
      say("missing: ", relative, "");
      break;
    case DiskContent::kDirectory:
      say("type: ", relative, kIsDirectory);
      break;
    case DiskContent::kNotRegular:
      say("type: ", relative, kIsOther);
      break;
    case DiskContent::kUnopened:
      // The judge's saved error is used, since its verdict may have been reached long before this
      // call.
      reporter_->loss("cannot open %s: %s", diskPath(relative), errorText(judged.error));
      break;
    case DiskContent::kUnread:
      reporter_->loss("cannot read %s: %s", diskPath(relative), errorText(judged.error));
      break;
  }
}

KeptData CompareTarget::keep(uint32_t) {
  return passOverStream(sizes_);
}

void CompareTarget::keepUnclaimed(uint32_t first, const char* what) {
  sayUnclaimed(*sizes_, reporter_, first, what);
}

// Goes from cheap to costly: open, compare the length where it is exact, then read and digest.
// Each path that opened the file closes it before returning.
Judged DigestJudge::judge(DirectoryStream* dir, const char* name, uint32_t stream, uint64_t size) {
  InputFile opened;
  FileHandle handle = openFileIn(dir, name, &opened);
  if (opened.result != InputOpen::kOpened) return judgeUnopened(opened.result, errno);
  // A length that is the file's and not the stream's tells without a read.
  if (opened.sizeIsExact && opened.size != size) {
    closeFileHandle(handle);
    return Judged{DiskContent::kDiffers, 0};
  }
  FileReading reading;
  startReading(&reading, handle, opened);
  Sha256 sha;
  uint64_t total = 0;
  bool longer = false;
  while (uint32_t n = readBlock(&reading, block_, kBlockSize)) {
    total += n;
    // Longer than the stream: different whatever follows.
    if (total > size) {
      longer = true;
      break;
    }
    sha.update(block_, n);
  }
  closeFileHandle(reading.file);
  // Tested before the digests, because a failed read ends the loop like the end of the file and
  // the partial digest would pass for a difference.
  if (reading.failed) return Judged{DiskContent::kUnread, reading.failure};
  uint8_t digest[kDigestSize];
  uint8_t kept[kDigestSize];
  sha.finish(digest);
  // A shorter file is caught by the total. `kept` is compared only once digestOf has succeeded; a
  // stream without a digest counts as different.
  if (longer || total != size || !digests_->digestOf(stream, kept) ||
      std::memcmp(digest, kept, kDigestSize) != 0)
    return Judged{DiskContent::kDiffers, 0};
  return Judged{DiskContent::kSame, 0};
}

// The stream number alone selects the verdict: the comparer did its work as the stream passed
// through it, so nothing is opened here.
Judged VerdictJudge::judge(DirectoryStream*, const char*, uint32_t stream, uint64_t) {
  return comparer_->verdict(stream);
}

}  // namespace vorn
