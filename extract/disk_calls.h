// Every call the extraction makes on what stands on disk below the base
// when it places a file or recognises what this run made: one table, so
// that a test can give a file system of its own and record the sequence
// (ninja's disk seam). The platform's own is `systemDiskCalls`.
#ifndef VORN_EXTRACT_DISK_CALLS_H
#define VORN_EXTRACT_DISK_CALLS_H

#include <cstddef>
#include <cstdint>

#include "extract/staging/stream_data.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/results.h"

namespace vorn {

struct DiskCalls {
  FileHandle (*createFileIn)(DirectoryStream* dir, const char* name, CreateResult* result);
  FileIdentity (*identityIn)(DirectoryStream* dir, const char* name);
  FileIdentity (*identityOfFile)(FileHandle file);
  PathType (*typeIn)(DirectoryStream* dir, const char* name, LinkRule rule);
  MoveResult (*moveFileIn)(DirectoryStream* fromDir, const char* fromName, uint64_t fileIndex,
                           DirectoryStream* toDir, const char* toName, RenameRule rule);
  Outcome (*removeIn)(DirectoryStream* dir, const char* name);
  FileHandle (*openFileIn)(DirectoryStream* dir, const char* name, InputFile* file);
  // What is left of `from` to `to`, created empty for it, holes kept.
  Outcome (*copyFileData)(FileHandle from, FileHandle to);
  Outcome (*writeStreamData)(const StreamData& data, FileHandle out);
  Outcome (*closeFileHandle)(FileHandle file);
  bool (*identitiesAreStable)(DirectoryStream* dir);
  void (*rewindDirectory)(DirectoryStream* dir);
  DirectoryEntry* (*readDirectoryEntry)(DirectoryStream* dir);
  bool (*listingFailed)(DirectoryStream* dir);
  bool removeNeverFollowsLinks;
  bool (*roomIn)(DirectoryStream* dir, uint64_t* bytes, uint64_t* files);
};

const DiskCalls& systemDiskCalls();

}  // namespace vorn

#endif
