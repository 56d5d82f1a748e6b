// A file's data through a plain handle: opened or created inside an open
// directory (directories.h), read and written unbuffered in whole blocks
// (the program does its own buffering), closed; and the identity that
// recognises one file under two names. Names are UTF-8 (Windows converts
// them to UTF-16 here); failures follow results.h.
#ifndef VORN_PLATFORM_FILES_H
#define VORN_PLATFORM_FILES_H

#include <cstddef>
#include <cstdint>

#include "platform/results.h"

namespace vorn {

struct DirectoryStream;

using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;
constexpr size_t kReadFailed = static_cast<size_t>(-1);

// Identity of a file, to recognise the same file under two names.
struct FileIdentity {
  uint64_t device;
  uint64_t index;
  bool valid;
};
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.valid && b.valid && a.device == b.device && a.index == b.index;
}
FileIdentity identityOfFile(FileHandle file);
// Identity of what the path names, links followed.
FileIdentity identityOfPath(const char* path);

// What `openFileIn` found on the descriptor it opened.
enum class InputOpen {
  kOpened,
  kNotRegularFile,  // a FIFO, a device, a socket: not kept open
  kFailed,          // lastErrorText says why; a directory fails with EISDIR
};
struct InputFile {
  InputOpen result;
  FileIdentity identity;
  uint64_t size;  // at the open
  // The size is the file's length and a short read comes only at its end:
  // a regular file of a local disk or memory file system, on the same
  // device as `dir`. Elsewhere (proc, sys, network and FUSE file systems,
  // Windows) a read may stop short before the end, and a size of 0 may
  // stand for any length (proc makes its files as they are read).
  bool sizeIsExact;
  // The size says nothing of the length at all: a file of the kernel's
  // pseudo file systems (proc, sys, debugfs and tracefs, cgroup, configfs,
  // securityfs and the like), which report 0 or 4096 whatever they hold.
  // Never together with sizeIsExact.
  bool sizeIsMadeUp;
};
// Opens `name` inside `dir` for reading, links followed, without waiting
// on what stands there (a FIFO without a writer, a device), and keeps it
// open only when it is a regular file (kOpened). kNoFile otherwise.
FileHandle openFileIn(DirectoryStream* dir, const char* name, InputFile* file);
// One read of a file that openFileIn opened: as readFile, except that it
// never waits. A file whose reads would block (a pseudo file fed as
// events come, such as a trace pipe) fails with errno EAGAIN instead.
size_t readInputFile(FileHandle file, void* buffer, size_t capacity);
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
// Creates, in `dir`, a file that has no name, for data that waits for its
// name (linkFileIn gives it one); it goes away with its last descriptor,
// so a run that dies, even killed, leaves nothing of it. Nothing reaches
// it but the descriptor: no name is claimed, so none is taken from
// anyone, and no link can stand in its way. Open for reading and writing,
// with the mode createFileIn's files get. kNoFile where none can be made:
// EOPNOTSUPP on a system or file system that makes none (Windows, POSIX
// other than Linux, FUSE and network file systems), else the reason.
FileHandle createNamelessFileIn(DirectoryStream* dir);
// Gives the nameless file `file` the name `name` in `dir`, never over
// anything: EEXIST when something stands there (a link there is not
// followed), EXDEV when `dir` is on another file system. It may be given
// another name after one failed; the descriptor stays the caller's. Any
// thread may call it (Linux: through the descriptor itself, or its
// /proc/self/fd path where the system asks for privileges for that).
Outcome linkFileIn(FileHandle file, DirectoryStream* dir, const char* name);
// How many files the process may have open at once (POSIX: the soft
// RLIMIT_NOFILE; Windows: no such bound, a large number).
uint64_t openFilesAllowed();
// One read at `offset`, as readFile.
size_t readFileAt(FileHandle file, void* buffer, size_t capacity, uint64_t offset);
// Writes every byte at `offset`.
Outcome writeFileAt(FileHandle file, const void* bytes, size_t count, uint64_t offset);
// One read: the bytes read (possibly fewer than `capacity`), 0 at the end
// of the file, kReadFailed on failure.
size_t readFile(FileHandle file, void* buffer, size_t capacity);
// kDone when every byte was written.
Outcome writeFile(FileHandle file, const void* bytes, size_t count);
// kFailed when the close (and so the last write) failed.
Outcome closeFileHandle(FileHandle file);

}  // namespace vorn

#endif
