// Open directories: their listing, and the names inside them, reached
// through the open directory without building paths. Names are UTF-8 with
// "/" as separator (Windows converts them to UTF-16 here); failures follow
// results.h.
//
// A `DirectoryStream` holds what reaches its directory. POSIX: a
// descriptor kept open, so a link swapped in above it later changes
// nothing, and "not followed" (LinkRule::kRefuse, createFileIn) is the
// system's own guarantee on each call. Windows: its absolute path (in the
// long form where it needs it), so every call names the entry by path
// again; "not followed" rests on a second look through a handle when the
// directory is opened and on the reparse-point flag of each create, and a
// junction swapped in for a directory after it was opened would be
// followed by the calls inside it.
#ifndef VORN_PLATFORM_DIRECTORIES_H
#define VORN_PLATFORM_DIRECTORIES_H

#include <cstdint>

#include "platform/files.h"
#include "platform/results.h"

namespace vorn {

enum EntryKind {
  kEntryUnknown,  // the listing does not tell; a type query decides
  kEntryDirectory,
  kEntryLink,   // a symbolic link; a type query on the target decides
  kEntryOther,  // regular file, device, pipe, socket
};

struct DirectoryEntry {
  const char* name;  // one path component, valid until the next read or close
  EntryKind kind;
  bool special;  // kEntryOther known not to be a regular file (device, pipe, socket)
  // The entry's index on its device as the listing gives it, or 0 when the
  // listing does not give one (Windows). It is a link's own index, not its
  // target's; otherwise it equals FileIdentity::index of the entry (POSIX:
  // d_ino, which at a mount point is that of the entry the mount hides).
  uint64_t index;
};

struct DirectoryStream;

// Opens a directory by path, links followed. Null on failure.
DirectoryStream* openDirectory(const char* path);

enum class LinkRule {
  kFollow,  // a link to a directory is opened as that directory
  kRefuse,  // a link (Windows: any reparse point) is never followed
};
enum class OpenResult { kOpened, kMissing, kNotDirectory, kLink, kFailed };
// Opens the directory `name` inside `parent`; null, with `result` telling
// why, when it is not there, not a directory, a link that `rule` refuses, or
// cannot be opened (lastErrorText).
DirectoryStream* openDirectoryIn(DirectoryStream* parent, const char* name, LinkRule rule,
                                 OpenResult* result);
// The next entry ("." and ".." included), or null at the end of the
// listing or when reading it failed; `listingFailed` tells which.
DirectoryEntry* readDirectoryEntry(DirectoryStream* stream);
bool listingFailed(DirectoryStream* stream);
// Starts the listing again from its first entry, as it stands now.
void rewindDirectory(DirectoryStream* stream);
// kFailed only for a null stream (EBADF, on both builds).
Outcome closeDirectory(DirectoryStream* stream);
// After this call, other threads may call `openFileIn` on `stream` at the
// same time as each other and as this thread's calls that only read it
// (the *In calls); the listing is read and the stream closed by its owner
// alone. POSIX: what openFileIn would ask of the directory once, asked
// now.
void shareForReading(DirectoryStream* stream);
FileIdentity identityOfDirectory(DirectoryStream* stream);
// Whether the identities of the entries in `stream` tell one file from
// another: no on FUSE (mounted without use_ino, each path gets an inode
// number of its own, so two names of one file differ), yes elsewhere
// (Windows: the file index). The file system is asked once per open
// directory, on the first call.
bool identitiesAreStable(DirectoryStream* stream);
// What the file system of `stream` has left for an unprivileged writer:
// bytes, and files (Windows: no bound, UINT64_MAX). False when it cannot
// be asked.
bool roomIn(DirectoryStream* stream, uint64_t* bytes, uint64_t* files);

// Makes the directory at a path; an existing one fails too. By path: for
// the base directory and its prefixes, which are the user's choice.
Outcome makeDirectory(const char* name);

// Type of what the path names, links followed (the front end asks it of
// the command line's directory argument).
enum class PathType { kMissing, kDirectory, kRegularFile, kOther };
PathType queryPathType(const char* path);
inline bool isDirectoryPath(const char* path) {
  return queryPathType(path) == PathType::kDirectory;
}

// ---- Names inside an open directory ---------------------------------------
//
// `name` is one path component. Windows takes it as the system takes the
// last name of a path: trailing dots and spaces are dropped ("dot." is
// "dot"), and a name left empty by that, or holding "/", "\\" or ":", fails
// (EINVAL). A device name there ("nul", "com1.txt") names a file in the
// directory, never the device.

// Type of the entry `name`; links followed with kFollow, reported as
// kOther with kRefuse.
PathType typeIn(DirectoryStream* dir, const char* name, LinkRule rule);
// Identity of the entry itself (a link is not followed).
FileIdentity identityIn(DirectoryStream* dir, const char* name);

enum class MakeResult { kMade, kExists, kFailed };
MakeResult makeDirectoryIn(DirectoryStream* dir, const char* name);
// Removes the entry itself: a file, a link, or an empty directory. Windows
// refuses a link or junction (ERROR_STOPPED_ON_SYMLINK's text): a delete
// by path there may reach what the link names (wine deletes the target).
Outcome removeIn(DirectoryStream* dir, const char* name);
// Whether removeIn takes away the very entry it is given in one step that
// no link swapped in can redirect (POSIX: unlinkat). Windows: no, its
// look and its delete are two steps; an entry there is replaced by a
// rename over it instead.
bool removeNeverFollowsLinks();
// Moves `fromName` in `fromDir` to `toName` in `toDir`. With kReplace an
// entry standing at the new name is replaced where the system allows it
// (POSIX: files, links and empty directories; Windows: files); with
// kNoReplace the move fails when anything stands there.
enum class RenameRule { kReplace, kNoReplace };
Outcome renameIn(DirectoryStream* fromDir, const char* fromName, DirectoryStream* toDir,
                 const char* toName, RenameRule rule);
// Moves the regular file `fromName` as renameIn does, but only while it is
// the file of index `fileIndex` on its directory's device (kNotThatFile,
// nothing moved, when it is not there or another entry stands in its
// place). Windows moves the very file it looked at, through a handle
// opened without following a link, so nothing can be swapped in between;
// POSIX has no such call and looks just before the rename (the caller
// checks what landed). With kReplace an entry at the new name is replaced
// itself, a link there included, never followed.
enum class MoveResult { kMoved, kNotThatFile, kFailed };
MoveResult moveFileIn(DirectoryStream* fromDir, const char* fromName, uint64_t fileIndex,
                      DirectoryStream* toDir, const char* toName, RenameRule rule);

}  // namespace vorn

#endif
