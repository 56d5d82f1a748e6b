#include "create/tree_walker.h"

#include <cstring>

#include "platform/name_rules.h"

namespace vorn {

SourceCut cutSourceArgument(const char* argument, char* root) {
  uint32_t cut = 0;
  uint32_t dropped = 0;
  uint32_t length = 0;
  const bool colonCuts = colonIsPathCut();
  const bool backslashSeparates = backslashIsSeparator();
  for (; length < kMaxPathLength && argument[length] != '\0'; ++length) {
    char c = argument[length];
    if (c == '\\' && backslashSeparates) c = '/';
    root[length] = c;
    if (c == '/') {
      cut = length;
      dropped = length + 1;
    } else if (c == ':' && colonCuts) {
      cut = length + 1;
      dropped = length + 1;
    }
  }
  root[length] = '\0';
  // A drive's root ("C:/") keeps its separator: cut to "C:" it would name
  // the drive's current directory instead.
  if (colonCuts && cut >= 1 && root[cut] == '/' && root[cut - 1] == ':') ++cut;
  if (cut == 0) {
    root[0] = '.';
    root[1] = '\0';
    return SourceCut{1, dropped};
  }
  root[cut] = '\0';
  return SourceCut{cut, dropped};
}

void startWalk(TreeWalker* walker, const char* argument, Reporter* reporter,
               const PatternSet* excludes) {
  walker->reporter = reporter;
  walker->excludes = excludes && !excludes->empty() ? excludes : nullptr;
  walker->relativeStart = 0;
  walker->pathLength = cutSourceArgument(argument, walker->path).rootLength;
  for (uint32_t d = 0; d < kMaxDepth; ++d) {
    walker->openDirs[d] = nullptr;
    walker->openIdentity[d] = FileIdentity{0, 0, false};
  }
  walker->names = kNoNames;
  walker->entry = DirectoryEntry{nullptr, kEntryUnknown, false, 0};
  walker->entryName = nullptr;
  walker->walkState = kWalkOpen;
  walker->depth = 0;
  walker->isDirectory = 0;
  walker->entryCounter = 1;
  walker->currentParent = 0;
}

void forgetEntry(TreeWalker* walker) {
  if (walker->walkState == kWalkReturned) walker->walkState = kWalkReadOn;
}

// Reading them can block or never end, and the format has no place for them.
void noteNotRegular(const TreeWalker* walker) {
  walker->reporter->note("skipping %s: not a regular file or directory", walker->path);
}

void endWalk(TreeWalker* walker) {
  for (uint32_t d = 0; d < kMaxDepth; ++d) {
    if (walker->openDirs[d]) closeDirectory(walker->openDirs[d]);
    walker->openDirs[d] = nullptr;
  }
  releaseNames(&walker->names);
  walker->entryName = nullptr;
  walker->depth = 0;
  walker->levelMark[0] = markNames(&walker->names);
  walker->nextListed[0] = walker->endListed[0] = 0;
  walker->walkState = kWalkReadOn;  // over: nextEntry returns false
}

namespace {

bool isDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The separator between the directory part and a name: none after a drive
// root: "D:" (the current directory of drive D) gives "D:name", since
// "D:/name" would lie in the drive's root; "D:/" (the drive's root) gives
// "D:/name".
size_t separatorLength(const TreeWalker* walker) {
  const char* at = walker->path + walker->pathLength;
  bool driveRoot = colonIsPathCut() && walker->depth == 0 && walker->pathLength > 0 &&
                   (at[-1] == ':' || at[-1] == '/');
  return driveRoot ? 0 : 1;
}

bool nameFits(const TreeWalker* walker, size_t nameLength) {
  return walker->pathLength + separatorLength(walker) + nameLength <= kMaxPathLength;
}

// Puts the separator and the name after the directory part; false (and
// `path` unchanged past the directory part) when the result would not fit.
bool appendName(TreeWalker* walker, const char* name) {
  size_t nameLength = std::strlen(name);
  if (!nameFits(walker, nameLength)) return false;
  char* at = walker->path + walker->pathLength;
  if (separatorLength(walker)) *at++ = '/';
  std::memcpy(at, name, nameLength + 1);
  return true;
}

// Puts the path below the root of the directory being listed, and a "/"
// after it unless it is the root, in `matched`; returns its length.
size_t startMatchedPath(TreeWalker* walker) {
  size_t length =
      walker->pathLength > walker->relativeStart ? walker->pathLength - walker->relativeStart : 0;
  std::memcpy(walker->matched, walker->path + walker->relativeStart, length);
  if (length > 0) walker->matched[length++] = '/';
  return length;
}

// Whether the patterns leave out `name`, the entry of the directory being
// listed whose directory part `startMatchedPath` put in `matched`. A path
// that does not fit there (a name longer than any system allows) is
// matched by the name patterns alone.
bool leftOut(TreeWalker* walker, size_t directoryLength, const char* name, bool isDirectory) {
  size_t nameLength = std::strlen(name);
  if (directoryLength + nameLength >= sizeof walker->matched) directoryLength = 0;
  std::memcpy(walker->matched + directoryLength, name, nameLength + 1);
  return walker->excludes->excludes(walker->matched, directoryLength, isDirectory);
}

// Whether an entry of this kind is known to be a directory or known not
// to be one, before any type query.
bool typeKnown(EntryKind kind) {
  return kind == kEntryDirectory || kind == kEntryOther;
}

enum class Classified { kDirectory, kFile, kSpecial };

Classified classify(const TreeWalker* walker, const ListedEntry* entry) {
  switch (entry->kind) {
    case kEntryDirectory:
      return Classified::kDirectory;
    case kEntryOther:
      return entry->special ? Classified::kSpecial : Classified::kFile;
    case kEntryUnknown:
    case kEntryLink:
      break;
  }
  switch (typeIn(entryDirectory(walker), entry->name, LinkRule::kFollow)) {
    case PathType::kDirectory:
      return Classified::kDirectory;
    case PathType::kOther:
      return Classified::kSpecial;
    case PathType::kRegularFile:
    case PathType::kMissing:  // a dangling link: opening it will say why
      break;
  }
  return Classified::kFile;
}

// Opens the directory that `path` names at the current depth: the root by
// its path, any other by its name in its parent's stream (links followed).
// Null, reported, when it cannot be opened or is the directory it lies in
// or one above that on the walk: entering it would walk the same tree
// again and again.
DirectoryStream* openLevel(TreeWalker* walker) {
  const uint32_t d = walker->depth;
  DirectoryStream* dir;
  if (d == 0) {
    dir = openDirectory(walker->path);
  } else {
    OpenResult result;
    dir = openDirectoryIn(walker->openDirs[d - 1], walker->entryName, LinkRule::kFollow, &result);
  }
  if (!dir) {
    walker->reporter->loss("cannot open directory %s: %s", walker->path, lastErrorText());
    return nullptr;
  }
  FileIdentity identity = identityOfDirectory(dir);
  for (uint32_t k = 0; k < d; ++k) {
    if (sameFile(identity, walker->openIdentity[k])) {
      // savedPathLength[k] is where the path of the directory at depth k ends.
      walker->reporter->loss("not entering %s: it is the directory %.*s again (a link loop)",
                             walker->path, static_cast<int>(walker->savedPathLength[k]),
                             walker->path);
      closeDirectory(dir);
      return nullptr;
    }
  }
  walker->openIdentity[d] = identity;
  return dir;
}

// Takes in the whole listing of the directory just opened at the current
// depth and sorts it. A listing that fails part way keeps what came
// before the failure.
void listLevel(TreeWalker* walker, DirectoryStream* dir) {
  const uint32_t d = walker->depth;
  ListedNames* names = &walker->names;
  walker->levelMark[d] = markNames(names);
  walker->nextListed[d] = names->count;
  if (d == 0) walker->relativeStart = walker->pathLength + separatorLength(walker);
  const size_t directoryLength = walker->excludes ? startMatchedPath(walker) : 0;
  bool failed = false;
  while (DirectoryEntry* entry = readDirectoryEntry(dir)) {
    if (isDotName(entry->name)) continue;
    // A pattern that matches a file matches a directory of that name too:
    // what it leaves out as a file is left out whatever the type.
    if (walker->excludes &&
        leftOut(walker, directoryLength, entry->name, entry->kind == kEntryDirectory))
      continue;
    if (!addName(names, entry)) {
      failed = true;
      break;
    }
  }
  if (failed || listingFailed(dir))
    walker->reporter->loss("cannot read directory %s: %s", walker->path, lastErrorText());
  sortNames(names, walker->nextListed[d]);
  walker->endListed[d] = names->count;
}

// Where the entries of a directory that is not listed begin and end.
void listNothing(TreeWalker* walker) {
  const uint32_t d = walker->depth;
  walker->levelMark[d] = markNames(&walker->names);
  walker->nextListed[d] = walker->endListed[d] = walker->names.count;
}

void descend(TreeWalker* walker, uint32_t ownNumber) {
  uint32_t d = walker->depth;
  if (d + 1 >= kMaxDepth) {
    walker->reporter->loss("not entering %s: the nesting limit of %u levels is reached",
                           walker->path, static_cast<unsigned>(kMaxDepth));
    return;
  }
  walker->savedParent[d] = walker->currentParent;
  walker->savedPathLength[d] = walker->pathLength;
  walker->depth = d + 1;
  walker->pathLength = static_cast<uint32_t>(std::strlen(walker->path));
  walker->currentParent = ownNumber;
  walker->walkState = kWalkOpen;
}

}  // namespace

const ListedEntry* plainFileAhead(const TreeWalker* walker, uint32_t ahead) {
  if (walker->walkState != kWalkReturned || walker->isDirectory) return nullptr;
  const uint32_t d = walker->depth;
  const uint32_t k = walker->nextListed[d] - 1 + ahead;
  if (k >= walker->endListed[d]) return nullptr;
  const ListedEntry* entry = &walker->names.entries[k];
  if (entry->kind != kEntryOther || entry->special) return nullptr;
  if (!nameFits(walker, std::strlen(entry->name))) return nullptr;
  return entry;
}

bool nextEntry(TreeWalker* walker) {
  if (walker->walkState == kWalkReturned) {
    uint32_t ownNumber = walker->entryCounter++;
    walker->walkState = kWalkReadOn;
    if (walker->isDirectory) descend(walker, ownNumber);
  }
  if (walker->walkState == kWalkOpen) {
    DirectoryStream* dir = openLevel(walker);
    walker->openDirs[walker->depth] = dir;
    if (dir)
      listLevel(walker, dir);
    else
      listNothing(walker);
    walker->walkState = kWalkReadOn;
  }
  for (;;) {
    uint32_t d = walker->depth;
    if (walker->nextListed[d] == walker->endListed[d]) {
      walker->path[walker->pathLength] = '\0';
      if (walker->openDirs[d]) closeDirectory(walker->openDirs[d]);
      walker->openDirs[d] = nullptr;
      dropNames(&walker->names, walker->levelMark[d]);
      walker->entryName = nullptr;
      if (d == 0) {
        releaseNames(&walker->names);
        return false;
      }
      d = --walker->depth;
      walker->pathLength = walker->savedPathLength[d];
      walker->currentParent = walker->savedParent[d];
      walker->path[walker->pathLength] = '\0';
      continue;
    }
    const ListedEntry* entry = &walker->names.entries[walker->nextListed[d]++];
    if (!appendName(walker, entry->name)) {
      walker->reporter->loss("skipping %.*s/%s: the path is longer than %u bytes",
                             static_cast<int>(walker->pathLength), walker->path, entry->name,
                             static_cast<unsigned>(kMaxPathLength));
      continue;
    }
    Classified what = classify(walker, entry);
    if (what == Classified::kDirectory && walker->excludes && !typeKnown(entry->kind) &&
        leftOut(walker, startMatchedPath(walker), entry->name, true))
      continue;
    if (what == Classified::kSpecial) {
      noteNotRegular(walker);
      continue;
    }
    walker->entry = DirectoryEntry{entry->name, entry->kind, entry->special, entry->index};
    walker->entryName = entry->name;
    walker->isDirectory = what == Classified::kDirectory;
    walker->walkState = kWalkReturned;
    return true;
  }
}

}  // namespace vorn
