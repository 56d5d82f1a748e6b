// Depth-first, pre-order walk of a directory tree, one entry per call.
//
// What callers may rely on:
//  - `startWalk` takes the create command's directory argument and walks
//    the root that `cutSourceArgument` finds in it.
//  - `nextEntry` returns true with `path` (the root, then "/" and a name for
//    every level), `entryName`, `isDirectory` and `currentParent` set for
//    the next entry, or false once the whole tree has been walked. Each
//    directory's entries come in byte order of their names (memcmp of the
//    UTF-8 bytes, listed_names.h), the same on every system and file
//    system; "." and ".." never come. A directory's contents follow it at
//    once, before its next sibling.
//  - Record numbers: every entry returned takes the next number (from 1),
//    unless `forgetEntry` is called before the next `nextEntry`.
//    `currentParent` is the number of the enclosing directory, 0 at the root.
//  - Every name is reached through the open stream of its directory
//    (`entryDirectory`), never through `path`, which serves the messages.
//  - Entries that the patterns given to `startWalk` match (excludes,
//    select/path_pattern.h, by their path relative to the root) are left
//    out as if the tree did not hold them: never returned (nor by
//    `plainFileAhead`), no number, no note or loss, a directory not
//    opened. They are decided as the directory is listed; only an entry
//    whose listing leaves its type open (a link, an unknown kind) and
//    that only a directories-only pattern matches waits for the type
//    query every such entry gets.
//  - Links are followed. Entries that are neither directories nor regular
//    files are skipped with a note. Directories that cannot be opened,
//    directories below the nesting limit, directories that are the
//    directory they lie in or one of its ancestors on the walk (a link
//    loop), all of them still returned but listed as empty, directories
//    whose listing fails part way (they keep the entries listed before the
//    failure, which is reported when the directory is opened, before any
//    of them), and entries whose path would not fit in 4095 bytes (not
//    returned) are reported as losses, the notes and losses to the
//    reporter given to `startWalk`.
//  - System calls: the listing's own reads, and per directory one open and
//    one identity query; per entry nothing, unless the listing does not
//    tell its type or it is a link (then one type query).
//  - Memory: a directory is listed whole when it is opened and its names
//    are kept until it is done, so the walk holds the names of the
//    directories open on it and nothing else (listed_names.h); it keeps at
//    most kMaxDepth directory streams open. Both are given back when
//    `nextEntry` returns false, or by `endWalk` for a walk stopped before.
#ifndef VORN_CREATE_TREE_WALKER_H
#define VORN_CREATE_TREE_WALKER_H

#include <cstdint>

#include "create/listed_names.h"
#include "format/archive_format.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "select/path_pattern.h"

namespace vorn {

struct TreeWalker {
  char path[kPathBufferSize];
  DirectoryStream* openDirs[kMaxDepth];  // entry d: the listing at depth d
  FileIdentity openIdentity[kMaxDepth];  // entry d: the directory listed there
  uint32_t savedPathLength[kMaxDepth];
  uint32_t savedParent[kMaxDepth];
  NamesMark levelMark[kMaxDepth];  // entry d: where the names of depth d begin
  uint32_t nextListed[kMaxDepth];  // entry d: the next entry of depth d
  uint32_t endListed[kMaxDepth];   // entry d: past the last entry of depth d
  ListedNames names;               // the entries of the open directories
  DirectoryEntry entry;            // the entry returned last, as its listing gave it
  int32_t walkState;               // kWalkOpen, kWalkReturned or kWalkReadOn
  uint32_t depth;                  // of the directory being listed; 0 is the root
  uint32_t pathLength;             // of the directory part of `path`
  int32_t isDirectory;             // of the entry returned last
  uint32_t entryCounter;           // number the next record gets
  uint32_t currentParent;
  const char* entryName;
  Reporter* reporter;                 // given to startWalk
  const PatternSet* excludes;         // given to startWalk; null: nothing is left out
  uint32_t relativeStart;             // where an entry's path below the root starts in `path`
  char matched[2 * kPathBufferSize];  // an entry's path below the root, as patterns see it
};

// walkState values.
constexpr int32_t kWalkOpen = 0;      // the directory named by `path` is to be opened
constexpr int32_t kWalkReturned = 1;  // the previous call returned an entry
constexpr int32_t kWalkReadOn = 2;    // go on reading the current directory

// The root of a create command's directory argument: the argument up to
// its last separator ("/"; on Windows "\\" too, and a ":" is a cut point:
// "D:work" gives "D:"), "." when there is none, or only one at the very
// start. At most kMaxPathLength bytes of the argument are used. `root`
// (kPathBufferSize bytes) gets the root with "/" for every separator.
struct SourceCut {
  uint32_t rootLength;
  uint32_t droppedName;  // where the name after the cut starts in the argument
};
SourceCut cutSourceArgument(const char* argument, char* root);

// Begins a walk, whose notes and losses go to `reporter`, leaving out what
// `excludes` matches (null: nothing); the walker holds nothing before (a
// walk that ended, or one stopped and given to `endWalk`, or never used).
void startWalk(TreeWalker* walker, const char* argument, Reporter* reporter,
               const PatternSet* excludes = nullptr);
// The open directory that lists the entry returned last; its name there is
// `entryName`.
inline DirectoryStream* entryDirectory(const TreeWalker* walker) {
  return walker->openDirs[walker->depth];
}
bool nextEntry(TreeWalker* walker);
// The entry `ahead` places after the one returned last (0: that one), in
// the same directory, when the walk will return it as a file without a
// type query and without a loss (a regular file by its listing, whose
// path fits); null for any other entry and past the directory's end. So
// the entries 0, 1, ... up to the first null are the next files of the
// walk, in order: what may be read ahead of it.
const ListedEntry* plainFileAhead(const TreeWalker* walker, uint32_t ahead);
// The entry just returned gets no record: it takes no number and, if it is
// a directory, is not entered.
void forgetEntry(TreeWalker* walker);
// Reports the entry just returned as the listing's special entries are
// reported: for a file that turns out, once opened, not to be a regular
// file (the caller forgets it).
void noteNotRegular(const TreeWalker* walker);
// Closes the directories of a walk stopped before its end and gives back
// its memory.
void endWalk(TreeWalker* walker);

}  // namespace vorn

#endif
