// What this run made or entered in one directory, to recognise it when a
// later name reaches it on disk (a case-insensitive file system, a Windows
// short name): the per-directory knowledge the record loop keeps for each
// open directory and the placing consults.
//
// Identities are looked up only when first needed: an entry is added with
// its identity when the caller has it (a file moved into place), else by
// its name alone, and `find` looks up the identities of the names added
// since its last call (one look at each entry at most, and none at all in
// a directory where nothing ever stands in the way).
//
// What callers may rely on:
//  - `find` says whether `standing` is one of the entries added, and gives
//    the name it was added under (null when none was given).
//  - Memory: a word for each entry whose identity is not looked up yet,
//    and two for each looked up (identity_table.h). When memory runs out,
//    an entry is not recorded, and a later name that reaches it is taken
//    for one that stood there before.
#ifndef VORN_EXTRACT_REPLAY_MADE_ENTRIES_H
#define VORN_EXTRACT_REPLAY_MADE_ENTRIES_H

#include <cstddef>

#include "extract/identity_table.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

class MadeEntries {
 public:
  MadeEntries() = default;
  MadeEntries(const MadeEntries&) = delete;
  MadeEntries& operator=(const MadeEntries&) = delete;
  ~MadeEntries();

  // `name` must stay valid until `clear`; `identity` may be invalid.
  void add(const FileIdentity& identity, const char* name);
  bool empty() const { return table_.size() == 0 && unresolvedCount_ == 0; }
  using IdentityOfName = FileIdentity (*)(DirectoryStream* dir, const char* name);
  bool find(const FileIdentity& standing, DirectoryStream* dir, IdentityOfName identityIn,
            const char** name);
  // Forgets everything and releases the memory, for the next directory.
  void clear();

 private:
  IdentityTable table_;
  const char** unresolved_ = nullptr;
  size_t unresolvedCount_ = 0;
  size_t unresolvedCapacity_ = 0;
};

}  // namespace vorn

#endif
