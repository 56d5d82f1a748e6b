// The few file, directory and console operations the archiver uses. Every
// name is a NUL-terminated UTF-8 string with "/" as separator; the Windows
// half converts to UTF-16 at this boundary. Nothing here prints or ends the
// process: results are small integers and null handles, and
// `lastErrorText` gives the system's reason for the latest failure.
#ifndef VORN_PLATFORM_PLATFORM_H
#define VORN_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vorn {

// ---- Start-up -------------------------------------------------------------

// Both builds first give every closed standard stream the null device
// (standard_streams.h); false, with nothing printed, when that fails.
// Windows: replaces argc/argv with the UTF-8 form of the UTF-16 command line
// and makes standard input and output binary; on failure prints one of the
// two start-up messages and returns false (exit code 1). POSIX: a closed
// pipe makes writes fail instead of ending the process.
bool prepareArguments(int* argc, char*** argv);

// ---- Console ----------------------------------------------------------------

bool standardErrorIsTerminal();

// ---- Byte streams ---------------------------------------------------------

// "-" gives standard input/output; anything else is opened in binary mode
// ("rb" / "wb", an existing file is truncated). Null on failure.
std::FILE* openInputFile(const char* name);
std::FILE* openOutputFile(const char* name);

// Bytes read, 0 at the end of input or on a read error.
size_t readBytes(std::FILE* stream, void* buffer, size_t capacity);
// Reads until `capacity` bytes are in the buffer or a read returns
// nothing, so a pipe delivers whole blocks like a file. Fewer bytes than
// `capacity` mean the input ended (or a read failed: `readFailed` tells).
size_t readFull(std::FILE* stream, void* buffer, size_t capacity);
// True when a read on this stream has failed (as opposed to ending).
bool readFailed(std::FILE* stream);
// 0 when every byte was taken, -1 on failure (disk full, closed pipe...).
int writeBytes(std::FILE* stream, const void* bytes, size_t count);
// Pushes buffered bytes to the system; 0 or -1.
int flushStream(std::FILE* stream);
// 0, or -1 when the close (and so the last write) failed.
int closeFile(std::FILE* stream);

// ---- Names ----------------------------------------------------------------

// 0 on success, -1 on failure (an existing directory fails too).
int makeDirectory(const char* name);
// 0 on success. Linux replaces an existing target; Windows fails then.
int renameFile(const char* oldName, const char* newName);
// 0 on success; files (and on Linux empty directories).
int removeFile(const char* name);
// 0 on success; empty directories only.
int removeDirectory(const char* name);

enum class PathType { kMissing, kDirectory, kRegularFile, kOther };
// Type of what the path names, links followed.
PathType queryPathType(const char* path);
inline bool isDirectoryPath(const char* path) {
  return queryPathType(path) == PathType::kDirectory;
}
// Whether anything (even a dangling link) stands at the path.
bool pathExists(const char* path);

// Identity of a file, to recognise the same file under two names.
struct FileIdentity {
  uint64_t device;
  uint64_t index;
  bool valid;
};
FileIdentity identityOfStream(std::FILE* stream);
FileIdentity identityOfPath(const char* path);
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.valid && b.valid && a.device == b.device && a.index == b.index;
}

// The system's reason for the last failure, as text.
const char* lastErrorText();

// ---- Directories ----------------------------------------------------------
//
// A `DirectoryStream` is an open directory: it lists its entries, and the
// names inside it are reached through it, without building paths (POSIX: a
// descriptor kept open, so that a link swapped in above it changes nothing;
// Windows: its absolute path, in the long form where it needs it).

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
// 0, or -1 for a null stream.
int closeDirectory(DirectoryStream* stream);
FileIdentity identityOfDirectory(DirectoryStream* stream);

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
// Removes the entry itself: a file, a link, or an empty directory. 0 or -1.
int removeIn(DirectoryStream* dir, const char* name);
// Moves `fromName` in `fromDir` to `toName` in `toDir`. With kReplace an
// entry standing at the new name is replaced where the system allows it
// (POSIX: files, links and empty directories; Windows: files); with
// kNoReplace the move fails when anything stands there. 0 or -1.
enum class RenameRule { kReplace, kNoReplace };
int renameIn(DirectoryStream* fromDir, const char* fromName, DirectoryStream* toDir,
             const char* toName, RenameRule rule);

// ---- Entry data through plain descriptors ---------------------------------
//
// Unbuffered: the program reads and writes whole blocks itself.

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;
constexpr size_t kReadFailed = static_cast<size_t>(-1);

// Opens `name` inside `dir` for reading; links followed. kNoFile on failure.
FileHandle openFileIn(DirectoryStream* dir, const char* name);
enum class CreateResult { kCreated, kExists, kFailed };
// Creates `name` inside `dir` for writing, exclusively: whatever already
// stands there (a file, a link, a directory) is neither opened nor
// followed, and the result is kExists.
FileHandle createFileIn(DirectoryStream* dir, const char* name, CreateResult* result);
// Creates, exclusively, a file for the program's own use that nothing else
// reaches and that goes away when it is closed or the program ends: POSIX
// makes it unnamed where the file system can, else removes `name` at once;
// Windows deletes it on close. Open for reading and writing; kExists when
// `name` is taken.
FileHandle createScratchFileIn(DirectoryStream* dir, const char* name, CreateResult* result);
// One read at `offset`, as readFile.
size_t readFileAt(FileHandle file, void* buffer, size_t capacity, uint64_t offset);
// Writes every byte at `offset`; 0, or -1 on failure.
int writeFileAt(FileHandle file, const void* bytes, size_t count, uint64_t offset);
// One read: the bytes read (possibly fewer than `capacity`), 0 at the end
// of the file, kReadFailed on failure.
size_t readFile(FileHandle file, void* buffer, size_t capacity);
// 0 when every byte was written, -1 on failure.
int writeFile(FileHandle file, const void* bytes, size_t count);
// 0, or -1 when the close (and so the last write) failed.
int closeFileHandle(FileHandle file);
FileIdentity identityOfFile(FileHandle file);
// True when a read of a regular file listed in `dir` (kEntryOther, not
// special; not reached through a link) returns fewer bytes than asked only
// at the end of the file, so that no read is needed to see the end: local
// disk and memory file systems. False where a read may stop short before
// the end (network, FUSE, proc...) and wherever the system does not say.
bool shortReadEndsFilesIn(DirectoryStream* dir);

// ---- Processors -----------------------------------------------------------

// How many processors this process may run on (Linux: its affinity mask;
// Windows: its affinity mask, else the system's count); at least 1.
int32_t availableProcessorCount();

// ---- Path rules that differ between the builds ----------------------------

// Windows: ":" ends a drive prefix and so is a cut point of a source path.
bool colonIsPathCut();
// Windows: "\\" separates names as "/" does. POSIX: it is a name byte.
bool backslashIsSeparator();
// Characters that make a stored name unsafe besides "/" (Windows: "\\", ":").
bool isForbiddenNameChar(char c);
// Windows: a name the system takes for a device wherever it stands: CON,
// PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 and COM/LPT with a superscript 1, 2
// or 3, in any case, alone or before an extension ("nul.txt", "Com1.tar.gz",
// also with spaces before the dot: "aux .c"). POSIX: none.
bool isReservedName(const char* name);

// Bytes `foldName` may write for a name of `length` bytes, NUL included.
constexpr size_t foldedNameCapacity(size_t length) {
  return length + length / 2 + 1;
}
// Writes to `out` (foldedNameCapacity(strlen(name)) bytes) the form under
// which the file system takes two names for the same entry, and returns its
// length. POSIX: the name itself. Windows: without trailing dots and spaces
// (the system drops them), in upper case as the system compares names; an
// empty result means the system cannot hold the name at all (it is made of
// dots and spaces only).
size_t foldName(const char* name, char* out);

}  // namespace vorn

#endif
