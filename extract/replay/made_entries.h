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
//  - Two parts: the files placed there, and the directories the record
//    loop made or entered there. The files are one thread's at a time: the
//    record loop's, or the writer the writer lane lends them to (`use`);
//    the directories are the record loop's thread's alone to add to, also
//    while the files are lent, and are then read by the borrower under the
//    lock the lane shares them with (`shareDirectories`). Every operation
//    checks its rule in the checking builds.
//  - `lookUpFile` says whether the entry standing at `name` is one of the
//    entries added (either part), and gives the name it was added under
//    (null when none was given). By the listing, that is the listed entry
//    this run made whose name equals `name` ignoring ASCII case, else the
//    listed one first in byte order: never dependent on the listing's
//    order. `lookUpDirectory`, for a directory standing at `name`, asks
//    the directories alone where identities can be trusted (a file this
//    run made is not that directory); elsewhere it is `lookUpFile`, and
//    needs the files back.
//  - The listing is read only where identities cannot be trusted; the
//    lane never shares the directories there (the record loop waits for a
//    directory's placings before it makes anything in it).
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
#include "platform/threads.h"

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
  void addFile(const FileIdentity& identity, const char* name);
  void addDirectory(const FileIdentity& identity, const char* name);
  // Nothing added (the files must not be lent).
  bool empty() const;
  // Looks at the disk (the identity at `name`, or the directory's
  // listing) as it must; nothing when nothing was added.
  bool lookUpFile(DirectoryStream* dir, const char* name, const DiskCalls& lookups,
                  const char** earlier);
  // `standing` is the identity of the directory at `name`.
  bool lookUpDirectory(DirectoryStream* dir, const char* name, const FileIdentity& standing,
                       const DiskCalls& lookups, const char** earlier);
  // Forgets everything and releases the memory, for the next directory.
  void clear();
  // Who may touch the files now (checked in the checking builds): the
  // main thread, but while the writer lane lends them to the writer
  // placing files there.
  Lendable& use() { return use_; }
  // While the files are lent: the directories are read and added to under
  // `lock` (null: not shared any more, once the files are back).
  void shareDirectories(Mutex* lock) { lock_ = lock; }

 private:
  enum Listing { kNotRead, kRead, kUnusable };

  // One part: entries with their identities, and those added by name
  // alone whose identities are looked up when first needed.
  struct Part {
    IdentityTable table;
    const char** unresolved = nullptr;
    size_t unresolvedCount = 0;
    size_t unresolvedCapacity = 0;

    void add(const FileIdentity& identity, const char* name);
    void resolve(DirectoryStream* dir, const DiskCalls& lookups);
    bool empty() const { return table.size() == 0 && unresolvedCount == 0; }
    void clear();
  };

  // `read(directories_)`, under the lock while shared.
  template <typename Read>
  bool withDirectories(Read read);
  bool lookUpStanding(DirectoryStream* dir, const char* name, const FileIdentity& standing,
                      const DiskCalls& lookups, const char** earlier);
  bool reachedByListing(DirectoryStream* dir, const char* name, const DiskCalls& lookups,
                        const char** earlier);
  void readListing(DirectoryStream* dir, const DiskCalls& lookups);
  bool list(const char* name);
  void keepListed(const char* name);
  void forgetListing();

  Part files_;
  Part directories_;
  // The directory's listing as spelled, with the names added since.
  SiblingNames listed_{SiblingNames::kExact};
  Listing listing_ = kNotRead;
  Lendable use_;
  // Never lent: only its home (the record loop's thread) adds directories.
  Lendable directoriesUse_;
  Mutex* lock_ = nullptr;
};

}  // namespace vorn

#endif
