// What this run made or entered in one directory, to recognise it when a
// later name reaches it on disk (a case-insensitive file system, a Windows
// short name): the per-directory knowledge the record loop keeps for each
// open directory and the placing consults.
//
// Identities are looked up only when first needed: an entry is added with
// its identity when the caller has it (a file moved into place), else by
// its name alone, and `lookUp` looks up the identities of the names added
// since its last call (one look at each entry at most, and none at all in
// a directory where nothing ever stands in the way).
//
// Where the file system's identities cannot be trusted (FUSE, which may
// number each path on its own: "README" and "readme" then differ though
// they are one file), the directory's own listing decides instead: a name
// whose very spelling the listing holds reaches an entry this run did not
// make (a run never makes one name twice in a directory); a name it does
// not hold reaches an entry of another spelling, taken for one this run
// made whenever one of those is listed. Over-cautious on purpose: on such
// a file system, a later name that reaches an older entry of another
// spelling is refused, data kept, once this run has made anything in that
// directory.
//
// What callers may rely on:
//  - One thread at a time: the record loop's, or the writer the writer lane
//    lends the set to (`use`); every operation checks it in the checking
//    builds.
//  - `lookUp` says whether the entry standing at `name` (identity
//    `standing`) is one of the entries added, and gives the name it was
//    added under (null when none was given). By the listing, that is the
//    listed entry this run made whose name equals `name` ignoring ASCII
//    case, else the listed one first in byte order: never dependent on the
//    listing's order.
//  - Cost: nothing beyond today's identity look where identities can be
//    trusted (the file system asked once per open directory, and only on
//    a collision). Elsewhere the listing is read at most once per open
//    directory, on the first collision not settled by identity, and kept
//    with the names added since; it is read again only after a name was
//    found to reach an entry of another spelling that this run did not
//    make (which the caller then replaces).
//  - Memory: a word for each entry whose identity is not looked up yet,
//    and two for each looked up (identity_table.h); with a listing, its
//    names, at most kMaxListedNames of them. A listing longer than that,
//    or one that cannot be read whole, decides nothing: every entry this
//    run made there is then taken as reached, and the later name refused.
//    When memory runs out, an entry is not recorded, and a later name that
//    reaches it is taken for one that stood there before.
#ifndef VORN_EXTRACT_REPLAY_MADE_ENTRIES_H
#define VORN_EXTRACT_REPLAY_MADE_ENTRIES_H

#include <cstddef>

#include "extract/disk_calls.h"
#include "extract/identity_table.h"
#include "extract/replay/sibling_names.h"
#include "platform/checks.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace vorn {

// Names of one listing kept at most; a directory of a million entries
// still fits.
constexpr size_t kMaxListedNames = size_t{1} << 20;

class MadeEntries {
 public:
  MadeEntries() = default;
  MadeEntries(const MadeEntries&) = delete;
  MadeEntries& operator=(const MadeEntries&) = delete;
  ~MadeEntries();

  // `name` must stay valid until `clear`; `identity` may be invalid.
  void add(const FileIdentity& identity, const char* name);
  bool empty() const { return table_.size() == 0 && unresolvedCount_ == 0; }
  // Looks at the disk (identities, or the directory's listing) as it must.
  bool lookUp(DirectoryStream* dir, const char* name, const FileIdentity& standing,
              const DiskCalls& lookups, const char** earlier);
  // Forgets everything and releases the memory, for the next directory.
  void clear();
  // Who may touch it now (checked in the checking builds): the main thread,
  // but while the writer lane lends it to the writer placing files there.
  Lendable& use() { return use_; }

 private:
  enum Listing { kNotRead, kRead, kUnusable };

  void resolve(DirectoryStream* dir, const DiskCalls& lookups);
  bool reachedByListing(DirectoryStream* dir, const char* name, const DiskCalls& lookups,
                        const char** earlier);
  void readListing(DirectoryStream* dir, const DiskCalls& lookups);
  bool list(const char* name);
  void forgetListing();

  IdentityTable table_;
  const char** unresolved_ = nullptr;
  size_t unresolvedCount_ = 0;
  size_t unresolvedCapacity_ = 0;
  // The directory's listing as spelled, with the names added since.
  SiblingNames listed_{SiblingNames::kExact};
  Listing listing_ = kNotRead;
  Lendable use_;
};

}  // namespace vorn

#endif
