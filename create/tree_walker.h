// Depth-first, pre-order walk of a directory tree, one entry per call.
//
// What callers may rely on:
//  - `startWalk` takes the create command's directory argument: every "\\"
//    becomes "/", and the root is the argument up to its last separator
//    (on Windows a ":" is a cut point too); "." when there is none, or only
//    one at the very start. At most 4095 bytes of the argument are used.
//  - `nextEntry` returns true with `path` (the root, then "/" and a name for
//    every level), `entryName`, `isDirectory` and `currentParent` set for
//    the next entry, or false once the whole tree has been walked. Entries
//    come in the order the platform lists them; "." and ".." never do. A
//    directory's contents follow it at once, before its next sibling.
//  - Record numbers: every entry returned takes the next number (from 1),
//    unless `forgetEntry` is called before the next `nextEntry`.
//    `currentParent` is the number of the enclosing directory, 0 at the root.
//  - Links are followed. Entries that are neither directories nor regular
//    files are skipped with a note. Directories that cannot be opened,
//    directories below the nesting limit (they are still returned, but not
//    entered) and entries whose path would not fit in 4095 bytes (not
//    returned) are reported as losses (platform/console.h).
//  - The walk allocates nothing itself and keeps at most kMaxDepth
//    directory streams open.
#ifndef VORN_CREATE_TREE_WALKER_H
#define VORN_CREATE_TREE_WALKER_H

#include <cstdint>

#include "format/archive_format.h"
#include "platform/platform.h"

namespace vorn {

struct TreeWalker {
  char path[kPathBufferSize];
  DirectoryStream* openDirs[kMaxDepth];  // entry d: the listing at depth d
  uint32_t savedPathLength[kMaxDepth];
  uint32_t savedParent[kMaxDepth];
  DirectoryEntry* entry;  // returned last, or null
  int32_t walkState;      // kWalkOpen, kWalkReturned or kWalkReadOn
  uint32_t depth;         // of the directory being listed; 0 is the root
  uint32_t pathLength;    // of the directory part of `path`
  int32_t isDirectory;    // of the entry returned last
  uint32_t entryCounter;  // number the next record gets
  uint32_t currentParent;
  const char* entryName;
};

// walkState values.
constexpr int32_t kWalkOpen = 0;      // the directory named by `path` is to be opened
constexpr int32_t kWalkReturned = 1;  // the previous call returned an entry
constexpr int32_t kWalkReadOn = 2;    // go on reading the current directory

void startWalk(TreeWalker* walker, const char* argument);
bool nextEntry(TreeWalker* walker);
// The entry just returned gets no record: it takes no number and, if it is
// a directory, is not entered.
void forgetEntry(TreeWalker* walker);

}  // namespace vorn

#endif
