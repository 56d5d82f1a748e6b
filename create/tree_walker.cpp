#include "create/tree_walker.h"

#include <cstring>

#include "platform/console.h"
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

void startWalk(TreeWalker* walker, const char* argument) {
  walker->pathLength = cutSourceArgument(argument, walker->path).rootLength;
  for (uint32_t d = 0; d < kMaxDepth; ++d) {
    walker->openDirs[d] = nullptr;
    walker->openIdentity[d] = FileIdentity{0, 0, false};
  }
  walker->entry = nullptr;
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

namespace {

bool isDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Puts "/" and the name after the directory part; false (and `path`
// unchanged past the directory part) when the result would not fit. Drive
// roots take the name without another separator: "D:" (the current
// directory of drive D) gives "D:name", since "D:/name" would lie in the
// drive's root; "D:/" (the drive's root) gives "D:/name".
bool appendName(TreeWalker* walker, const char* name) {
  size_t nameLength = std::strlen(name);
  char* at = walker->path + walker->pathLength;
  bool driveRoot = colonIsPathCut() && walker->depth == 0 && walker->pathLength > 0 &&
                   (at[-1] == ':' || at[-1] == '/');
  size_t separator = driveRoot ? 0 : 1;
  if (walker->pathLength + separator + nameLength > kMaxPathLength) return false;
  if (separator) *at++ = '/';
  std::memcpy(at, name, nameLength + 1);
  return true;
}

enum class Classified { kDirectory, kFile, kSpecial };

Classified classify(const TreeWalker* walker, const DirectoryEntry* entry) {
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
    reportLoss("cannot open directory %s: %s", walker->path, lastErrorText());
    return nullptr;
  }
  FileIdentity identity = identityOfDirectory(dir);
  for (uint32_t k = 0; k < d; ++k) {
    if (sameFile(identity, walker->openIdentity[k])) {
      // savedPathLength[k] is where the path of the directory at depth k ends.
      reportLoss("not entering %s: it is the directory %.*s again (a link loop)", walker->path,
                 static_cast<int>(walker->savedPathLength[k]), walker->path);
      closeDirectory(dir);
      return nullptr;
    }
  }
  walker->openIdentity[d] = identity;
  return dir;
}

void descend(TreeWalker* walker, uint32_t ownNumber) {
  uint32_t d = walker->depth;
  if (d + 1 >= kMaxDepth) {
    reportLoss("not entering %s: the nesting limit of %u levels is reached", walker->path,
               static_cast<unsigned>(kMaxDepth));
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

bool nextEntry(TreeWalker* walker) {
  if (walker->walkState == kWalkReturned) {
    uint32_t ownNumber = walker->entryCounter++;
    walker->walkState = kWalkReadOn;
    if (walker->isDirectory) descend(walker, ownNumber);
  }
  if (walker->walkState == kWalkOpen) {
    walker->openDirs[walker->depth] = openLevel(walker);
    walker->walkState = kWalkReadOn;
  }
  for (;;) {
    DirectoryStream* dir = walker->openDirs[walker->depth];
    DirectoryEntry* entry = dir ? readDirectoryEntry(dir) : nullptr;
    if (!entry) {
      walker->path[walker->pathLength] = '\0';
      if (dir) {
        if (listingFailed(dir))
          reportLoss("cannot read directory %s: %s", walker->path, lastErrorText());
        closeDirectory(dir);
      }
      walker->openDirs[walker->depth] = nullptr;
      walker->entry = nullptr;
      if (walker->depth == 0) return false;
      uint32_t d = --walker->depth;
      walker->pathLength = walker->savedPathLength[d];
      walker->currentParent = walker->savedParent[d];
      walker->path[walker->pathLength] = '\0';
      continue;
    }
    if (isDotName(entry->name)) continue;
    if (!appendName(walker, entry->name)) {
      reportLoss("skipping %.*s/%s: the path is longer than %u bytes",
                 static_cast<int>(walker->pathLength), walker->path, entry->name,
                 static_cast<unsigned>(kMaxPathLength));
      continue;
    }
    Classified what = classify(walker, entry);
    if (what == Classified::kSpecial) {
      reportNote("skipping %s: not a regular file or directory", walker->path);
      continue;
    }
    walker->entry = entry;
    walker->entryName = entry->name;
    walker->isDirectory = what == Classified::kDirectory;
    walker->walkState = kWalkReturned;
    return true;
  }
}

}  // namespace vorn
