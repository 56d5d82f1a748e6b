// Names inside an open directory, and entry data through system handles,
// on Windows: each call joins the directory's path and the name
// (system_path.h) and goes to the wide system call.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/directories.h"
#include "platform/files.h"
#include "platform/name_rules.h"
#include "platform/windows/system_path.h"
#include "platform/windows/windows_directory.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_file_queries.h"

namespace vorn {

namespace {

// Largest single read or write handed to the system.
constexpr DWORD kLargestTransfer = 1u << 30;

// Common first step of the calls here that take a name. joinName refuses a name with a separator
// or ":", so the result is one entry directly inside `dir`, and a reserved device name is put in
// the long form however short the path is. On false, errno is already set, and callers return
// without setting it again.
bool pathIn(DirectoryStream* dir, const char* name, size_t limit, WideText* out) {
  WideText joined;
  return joinName(dir->path, name, &joined) &&
         finishAbsolutePath(joined, isReservedName(name), limit, out);
}

// Only the type changes: no handle is duplicated, so ownership stays with the FileHandle until
// closeFileHandle.
HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

FileHandle fileOf(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

}  // namespace

// A name that cannot be joined is reported as missing, not as an error. `follow` goes into both
// calls because the attributes must be read and interpreted under the same rule.
PathType typeIn(DirectoryStream* dir, const char* name, LinkRule rule) {
  WideText path;
  if (!pathIn(dir, name, kClassicPathLimit, &path)) return PathType::kMissing;
  bool follow = rule == LinkRule::kFollow;
  return typeOfAttributes(attributesAt(path.c_str(), follow), follow);
}

FileIdentity identityIn(DirectoryStream* dir, const char* name) {
  WideText path;
  if (!pathIn(dir, name, kClassicPathLimit, &path)) return FileIdentity{0, 0, false};
  return identityAt(path.c_str(), false);
}

// Uses the lower directory limit: a path of 250 units goes in the long form here, while the other
// calls, limited to 260, still use the short one. kExists says only that the name is taken, as a
// plain file standing there gives the same system code.
MakeResult makeDirectoryIn(DirectoryStream* dir, const char* name) {
  WideText path;
  if (!pathIn(dir, name, kDirectoryPathLimit, &path)) return MakeResult::kFailed;
  if (CreateDirectoryW(path.c_str(), nullptr)) return MakeResult::kMade;
  DWORD code = GetLastError();
  noteSystemError(code);
  return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? MakeResult::kExists
                                                                   : MakeResult::kFailed;
}

// Works by name on files and directories alike: the file delete is tried first, and the directory
// removal only after a refusal. removeFileIn is the variant that checks which file it removes.
Outcome removeIn(DirectoryStream* dir, const char* name) {
  WideText path;
  if (!pathIn(dir, name, kClassicPathLimit, &path)) return Outcome::kFailed;
  DWORD standing = GetFileAttributesW(path.c_str());
  // When the attributes cannot be read, control goes on to DeleteFileW, whose error then says why.
  if (standing != INVALID_FILE_ATTRIBUTES && (standing & FILE_ATTRIBUTE_REPARSE_POINT)) {
    noteLinkRefused();
    return Outcome::kFailed;
  }
  if (DeleteFileW(path.c_str())) return Outcome::kDone;
  DWORD code = GetLastError();
  // A directory (or a link or junction to one, which goes by itself) is
  // refused with "access denied".
  if (code == ERROR_ACCESS_DENIED) {
    // "Access denied" also comes from a read-only file or missing rights, so the attributes decide
    // whether a directory removal makes sense. If not, the first code stands.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (RemoveDirectoryW(path.c_str())) return Outcome::kDone;
      // The directory's own error replaces "access denied", so that errno can tell, for example,
      // that the directory is not empty.
      code = GetLastError();
    }
  }
  noteSystemError(code);
  return Outcome::kFailed;
}

bool removeNeverFollowsLinks() {
  return false;
}

Outcome renameIn(DirectoryStream* fromDir, const char* fromName, DirectoryStream* toDir,
                 const char* toName, RenameRule rule) {
  WideText from;
  WideText to;
  if (!pathIn(fromDir, fromName, kClassicPathLimit, &from) ||
      !pathIn(toDir, toName, kClassicPathLimit, &to))
    return Outcome::kFailed;
  // Without the replace flag, a target that already exists makes the move fail. Copying is not
  // allowed by either value, so a file is not moved to another volume.
  DWORD flags = rule == RenameRule::kReplace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (MoveFileExW(from.c_str(), to.c_str(), flags)) return Outcome::kDone;
  noteLastSystemError();
  return Outcome::kFailed;
}

// Renames `fromName` only if it is still the file with index `fileIndex`. One handle serves the
// check and the rename, so the file compared is the file moved, even if the name changes hands in
// between.
MoveResult moveFileIn(DirectoryStream* fromDir, const char* fromName, uint64_t fileIndex,
                      DirectoryStream* toDir, const char* toName, RenameRule rule) {
  WideText from;
  WideText absolute;
  WideText target;
  if (!pathIn(fromDir, fromName, kClassicPathLimit, &from) ||
      !joinName(toDir->path, toName, &absolute) || !longFormOf(absolute, &target))
    return MoveResult::kFailed;
  // DELETE access is what a rename through a handle requires. The reparse-point flag opens a link
  // itself instead of its target, so that the attribute test below can see it.
  HANDLE h = CreateFileW(from.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    noteSystemError(code);
    // Only a missing last name counts as "not that file"; a missing directory on the way has
    // another code and is a failure.
    return code == ERROR_FILE_NOT_FOUND ? MoveResult::kNotThatFile : MoveResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    noteLastSystemError();
    CloseHandle(h);
    return MoveResult::kFailed;
  }
  // A link or directory is turned away whatever its index. This way out does not set errno, as it
  // is an answer and not an error.
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      identityOfInformation(info).index != fileIndex) {
    CloseHandle(h);
    return MoveResult::kNotThatFile;
  }
  // The rename through the handle takes the system's own form of the path:
  // \??\ where the long form has \\?\.
  target.text[1] = L'?';
  size_t nameBytes = target.length * sizeof(wchar_t);
  size_t size = sizeof(FILE_RENAME_INFO) + nameBytes;
  FILE_RENAME_INFO* rename = static_cast<FILE_RENAME_INFO*>(::operator new(size, std::nothrow));
  if (!rename) {
    CloseHandle(h);
    errno = ENOMEM;
    return MoveResult::kFailed;
  }
  std::memset(rename, 0, size);
  rename->ReplaceIfExists = rule == RenameRule::kReplace;
  // No root directory: the name in the buffer is a complete path.
  rename->RootDirectory = nullptr;
  // Counted in bytes, not units, and without the NUL.
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, target.text, nameBytes);
  bool moved = SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(size));
  // Fetched before the delete and CloseHandle, either of which may overwrite the thread's last
  // error.
  DWORD code = moved ? ERROR_SUCCESS : GetLastError();
  ::operator delete(rename);
  CloseHandle(h);
  if (moved) return MoveResult::kMoved;
  noteSystemError(code);
  return MoveResult::kFailed;
}

// Removes `name` only if it is still the file with index `fileIndex`, checking and deleting
// through one handle as moveFileIn does. Success is reported as kMoved here too.
MoveResult removeFileIn(DirectoryStream* dir, const char* name, uint64_t fileIndex) {
  WideText path;
  if (!pathIn(dir, name, kClassicPathLimit, &path)) return MoveResult::kFailed;
  // A directory opens too (backup semantics), to be seen for what it is.
  HANDLE h = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    noteSystemError(code);
    return code == ERROR_FILE_NOT_FOUND ? MoveResult::kNotThatFile : MoveResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Stands unless a branch below changes it, so a link, a directory or a different index falls
  // through to the common close.
  MoveResult result = MoveResult::kNotThatFile;
  if (!GetFileInformationByHandle(h, &info)) {
    noteLastSystemError();
    result = MoveResult::kFailed;
  } else if (!(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
             identityOfInformation(info).index == fileIndex) {
    // The file looked at is the one that goes, when its last handle does.
    FILE_DISPOSITION_INFO disposition = {};
    // This only marks the file. The name can stay until every other handle to it is closed as
    // well, which is one case createFileIn has to allow for.
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) {
      result = MoveResult::kMoved;
    } else {
      noteLastSystemError();
      result = MoveResult::kFailed;
    }
  }
  CloseHandle(h);
  return result;
}

// `file` is filled in before anything can fail, so it holds defined values on every return. A
// handle is returned only together with kOpened. No reparse-point flag is given, so a link is
// followed and the identity and size are the target's.
FileHandle openFileIn(DirectoryStream* dir, const char* name, InputFile* file) {
  file->result = InputOpen::kFailed;
  file->identity = FileIdentity{0, 0, false};
  file->size = 0;
  file->sizeIsExact = false;  // reads go on to the one that gives nothing
  file->sizeIsMadeUp = false;
  WideText path;
  if (!pathIn(dir, name, kClassicPathLimit, &path)) return kNoFile;
  // Opening does not wait here: a pipe that is busy fails, a device opens.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    noteLastSystemError();
    return kNoFile;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Asked first, because the file information below is meant for disk files and not for pipes or
  // consoles.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    file->result = InputOpen::kNotRegularFile;
  } else if (!GetFileInformationByHandle(h, &info)) {
    noteLastSystemError();
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    errno = EISDIR;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    file->result = InputOpen::kNotRegularFile;
  } else {
    file->result = InputOpen::kOpened;
    file->identity = identityOfInformation(info);
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301.
    file->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return fileOf(h);
  }
  // Reached by every rejected kind; only the opened branch keeps the handle.
  CloseHandle(h);
  return kNoFile;
}

FileHandle createFileIn(DirectoryStream* dir, const char* name, CreateResult* result) {
  WideText path;
  if (!pathIn(dir, name, kClassicPathLimit, &path)) {
    *result = CreateResult::kFailed;
    return kNoFile;
  }
  // CREATE_NEW fails on any name that stands, and the reparse-point flag
  // keeps a link there from being followed.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    *result = CreateResult::kCreated;
    return fileOf(h);
  }
  // Saved at once, since GetFileAttributesW below may replace the last error.
  DWORD code = GetLastError();
  bool exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
  // Some file systems deny the create on an existing directory or on a
  // file about to be removed instead.
  if (code == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // Both are changed together so that errno and `result` agree. If nothing stands at the name,
    // the denial is genuine and stays kFailed.
    exists = true;
    code = ERROR_FILE_EXISTS;
  }
  noteSystemError(code);
  *result = exists ? CreateResult::kExists : CreateResult::kFailed;
  return kNoFile;
}

// The handle both reads and writes, as no second one can be opened while it lives. Closing it with
// closeFileHandle removes the file.
FileHandle createScratchFileIn(DirectoryStream* dir, const char* name, CreateResult* result) {
  WideText path;
  if (!pathIn(dir, name, kClassicPathLimit, &path)) {
    *result = CreateResult::kFailed;
    return kNoFile;
  }
  // Nobody else may open it, and the system removes it when the last
  // handle goes, which a program that ends or is killed also does.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    *result = CreateResult::kCreated;
    return fileOf(h);
  }
  DWORD code = GetLastError();
  noteSystemError(code);
  *result = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? CreateResult::kExists
                                                                      : CreateResult::kFailed;
  return kNoFile;
}

// No nameless files here: a pending file has a name, and a run that is
// interrupted removes it (interrupts.h).
FileHandle createNamelessFileIn(DirectoryStream*) {
  errno = EOPNOTSUPP;
  return kNoFile;
}

// Fails whatever it is given, in step with createNamelessFileIn, which never hands out a file to
// link.
Outcome linkFileIn(FileHandle, DirectoryStream*, const char*) {
  errno = EOPNOTSUPP;
  return Outcome::kFailed;
}

uint64_t openFilesAllowed() {
  return uint64_t{1} << 24;  // handles are bound by memory alone
}

// One system read at most, so fewer bytes than `capacity` may come back and a caller that needs
// more must call again. Returns 0 at the end of the file and kReadFailed, with errno set, on an
// error.
size_t readFileAt(FileHandle file, void* buffer, size_t capacity, uint64_t offset) {
  // The system takes a 32-bit count. Cast directly, a capacity of 4 GiB would become 0 and look
  // like the end of the file; capped, it reads 1 GiB.
  DWORD want = capacity < kLargestTransfer ? static_cast<DWORD>(capacity) : kLargestTransfer;
  OVERLAPPED at = {};
  // The offset travels in two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1. The
  // handles opened here are synchronous, so the call still finishes before it returns.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(handleOf(file), buffer, want, &got, &at)) return got;
  DWORD code = GetLastError();
  if (code == ERROR_HANDLE_EOF) return 0;
  noteSystemError(code);
  return kReadFailed;
}

// Writes everything or fails: 2.5 GiB goes as 1, 1 and 0.5 GiB. After a failure the earlier pieces
// remain in the file. A count of 0 succeeds without a system call.
Outcome writeFileAt(FileHandle file, const void* bytes, size_t count, uint64_t offset) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD want = count < kLargestTransfer ? static_cast<DWORD>(count) : kLargestTransfer;
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    if (!WriteFile(handleOf(file), at, want, &put, &where)) {
      noteLastSystemError();
      return Outcome::kFailed;
    }
    // Without this test, a write that succeeds but takes nothing would repeat for ever.
    if (put == 0) {
      noteSystemError(ERROR_WRITE_FAULT);
      return Outcome::kFailed;
    }
    at += put;
    offset += put;
    count -= put;
  }
  return Outcome::kDone;
}

// Reads from the handle's current position and advances it, unlike readFileAt, which names its
// offset. A short count is not the end; only 0 is.
size_t readFile(FileHandle file, void* buffer, size_t capacity) {
  DWORD want = capacity < kLargestTransfer ? static_cast<DWORD>(capacity) : kLargestTransfer;
  DWORD got = 0;
  if (ReadFile(handleOf(file), buffer, want, &got, nullptr)) return got;
  DWORD code = GetLastError();
  // A pipe whose writing end has closed reports "broken pipe", which for a reader is simply the
  // end of the data.
  if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;  // the end
  noteSystemError(code);
  return kReadFailed;
}

// A disk file's reads here never wait on events: nothing to tell apart.
size_t readInputFile(FileHandle file, void* buffer, size_t capacity) {
  return readFile(file, buffer, capacity);
}

// The sequential counterpart of writeFileAt: the system advances the position after each piece, so
// only the pointer and the count are tracked here.
Outcome writeFile(FileHandle file, const void* bytes, size_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD want = count < kLargestTransfer ? static_cast<DWORD>(count) : kLargestTransfer;
    DWORD put = 0;
    if (!WriteFile(handleOf(file), at, want, &put, nullptr)) {
      noteLastSystemError();
      return Outcome::kFailed;
    }
    if (put == 0) {  // no progress, no error: nothing more will go
      noteSystemError(ERROR_WRITE_FAULT);
      return Outcome::kFailed;
    }
    at += put;
    count -= put;
  }
  return Outcome::kDone;
}

// The value must not be used after success, as the system may give the same number to a new
// handle.
Outcome closeFileHandle(FileHandle file) {
  if (CloseHandle(handleOf(file))) return Outcome::kDone;
  noteLastSystemError();
  return Outcome::kFailed;
}

// Asks through the handle, so the answer concerns the open file even if its name has since been
// changed or taken by another.
FileIdentity identityOfFile(FileHandle file) {
  return identityOfHandle(handleOf(file));
}

}  // namespace vorn
