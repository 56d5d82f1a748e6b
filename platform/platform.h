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

namespace vorn {

// ---- Start-up -------------------------------------------------------------

// Windows: replaces argc/argv with the UTF-8 form of the UTF-16 command line
// and makes standard input and output binary; on failure prints one of the
// two start-up messages and returns false (exit code 1). Linux: no-op.
bool prepareArguments(int* argc, char*** argv);

// ---- Byte streams ---------------------------------------------------------

// "-" gives standard input/output; anything else is opened in binary mode
// ("rb" / "wb", an existing file is truncated). Null on failure.
std::FILE* openInputFile(const char* name);
std::FILE* openOutputFile(const char* name);

// Bytes read, 0 at the end of input or on a read error.
size_t readBytes(std::FILE* stream, void* buffer, size_t capacity);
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

// ---- Directory listing ----------------------------------------------------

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
};

struct DirectoryStream;

DirectoryStream* openDirectory(const char* path);
// The next entry ("." and ".." included), or null at the end.
DirectoryEntry* readDirectoryEntry(DirectoryStream* stream);
// 0, or -1 for a null stream.
int closeDirectory(DirectoryStream* stream);

// ---- Processors -----------------------------------------------------------

// How many processors this process may run on (Linux: its affinity mask;
// Windows: its affinity mask, else the system's count); at least 1.
int32_t availableProcessorCount();

// ---- Path rules that differ between the builds ----------------------------

// Windows: ":" ends a drive prefix and so is a cut point of a source path.
bool colonIsPathCut();
// Characters that make a stored name unsafe besides "/" (Windows: "\\", ":").
bool isForbiddenNameChar(char c);

}  // namespace vorn

#endif
