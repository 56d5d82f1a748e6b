/*
 * Decides whether the entry a later name reaches in a directory is one added earlier, and gives
 * the name it was added under. Adding stores an identity with the name's address, or just the name
 * when no identity is known. A lookup first resolves those bare names, then searches the files'
 * table and the directories' table; only if both miss and identities are not stable does the
 * listing decide. The listing is not read, read whole or unusable, and later additions keep a read
 * one complete. The lending checks guard the files, an optional lock the directories.
 */
#include "extract/replay/made_entries.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vorn {

namespace {

// The table holds 64-bit values, so a name is stored as its address: the characters are not
// copied, and a null name comes back from nameOf as null.
uint64_t valueOf(const char* name) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name));
}

const char* nameOf(uint64_t value) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(const char* a, const char* b) {
  // If b is the shorter one, its NUL differs from a's character and ends the loop, so neither
  // string is read past its end.
  for (; *a && asciiLower(*a) == asciiLower(*b); ++a, ++b) {
  }
  return *a == *b;
}

}  // namespace

void MadeEntries::Part::add(const FileIdentity& identity, const char* name) {
  if (identity.valid) {
    table.set(identity, valueOf(name));
    return;
  }
  if (!name) return;  // nothing to look it up by
  if (unresolvedCount == unresolvedCapacity) {
    size_t capacity = unresolvedCapacity ? unresolvedCapacity * 2 : 64;
    // A failed realloc leaves the old array intact, so only the new name is dropped and the
    // earlier ones can still be resolved.
    void* grown = std::realloc(unresolved, capacity * sizeof *unresolved);
    if (!grown) return;
    unresolved = static_cast<const char**>(grown);
    unresolvedCapacity = capacity;
  }
  unresolved[unresolvedCount++] = name;
}

void MadeEntries::Part::resolve(DirectoryStream* dir, const DiskCalls& lookups) {
  for (size_t i = 0; i < unresolvedCount; ++i)
    table.set(lookups.identityIn(dir, unresolved[i]), valueOf(unresolved[i]));
  // The array itself is kept for names added later; with the count at zero, the next call does not
  // look these names up again.
  unresolvedCount = 0;
}

void MadeEntries::Part::clear() {
  table.clear();
  std::free(unresolved);
  unresolved = nullptr;
  unresolvedCount = unresolvedCapacity = 0;
}

MadeEntries::~MadeEntries() {
  clear();
}

void MadeEntries::clear() {
  use_.check();
  directoriesUse_.check();
  files_.clear();
  directories_.clear();
  forgetListing();
}

void MadeEntries::forgetListing() {
  listed_.clear();
  listing_ = kNotRead;
}

template <typename Read>
bool MadeEntries::withDirectories(Read read) {
  if (!lock_) return read(directories_);
  MutexHold hold(lock_);
  return read(directories_);
}

// A listing already read stays whole with what this run makes.
void MadeEntries::keepListed(const char* name) {
  // A read listing that lacks one name would make reachedByListing pass over that entry as no
  // longer there, so a failed insert gives up the whole listing instead.
  if (listing_ == kRead && name && !list(name)) listing_ = kUnusable;
}

void MadeEntries::addFile(const FileIdentity& identity, const char* name) {
  use_.check();
  keepListed(name);
  files_.add(identity, name);
}

void MadeEntries::addDirectory(const FileIdentity& identity, const char* name) {
  directoriesUse_.check();
  if (lock_) {
    // The listing is the files' borrower's now; it is read only where
    // the directories are never shared.
    MutexHold hold(lock_);
    directories_.add(identity, name);
    return;
  }
  use_.check();
  keepListed(name);
  directories_.add(identity, name);
}

bool MadeEntries::empty() const {
  use_.check();
  directoriesUse_.check();
  return files_.empty() && directories_.empty();
}

bool MadeEntries::lookUpFile(DirectoryStream* dir, const char* name, const DiskCalls& lookups,
                             const char** earlier) {
  use_.check();
  if (files_.empty() && withDirectories([](Part& part) { return part.empty(); })) return false;
  return lookUpStanding(dir, name, lookups.identityIn(dir, name), lookups, earlier);
}

bool MadeEntries::lookUpDirectory(DirectoryStream* dir, const char* name,
                                  const FileIdentity& standing, const DiskCalls& lookups,
                                  const char** earlier) {
  directoriesUse_.check();
  if (lookups.identitiesAreStable(dir)) {
    return withDirectories([&](Part& part) {
      // Resolving changes the table and the pending names, so it runs inside the callback, under
      // the same lock as the search.
      part.resolve(dir, lookups);
      uint64_t value;
      if (!part.table.find(standing, &value)) return false;
      *earlier = nameOf(value);
      return true;
    });
  }
  use_.check();
  if (empty()) return false;
  return lookUpStanding(dir, name, standing, lookups, earlier);
}

bool MadeEntries::lookUpStanding(DirectoryStream* dir, const char* name,
                                 const FileIdentity& standing, const DiskCalls& lookups,
                                 const char** earlier) {
  files_.resolve(dir, lookups);
  uint64_t value;
  if (files_.table.find(standing, &value)) {
    *earlier = nameOf(value);
    return true;
  }
  size_t made = files_.table.size();
  bool found = withDirectories([&](Part& part) {
    part.resolve(dir, lookups);
    made += part.table.size();
    return part.table.find(standing, &value);
  });
  if (found) {
    *earlier = nameOf(value);
    return true;
  }
  // Where nothing stands, nothing is reached (a move that failed for
  // another reason than the name being taken).
  if (!standing.valid || made == 0 || lookups.identitiesAreStable(dir)) return false;
  return reachedByListing(dir, name, lookups, earlier);
}

// False when `name` is not taken into the listing (it is too long, or
// memory ran out).
bool MadeEntries::list(const char* name) {
  if (listed_.size() >= kMaxListedNames) return false;
  listed_.insert(name);
  return !listed_.outOfMemory();
}

void MadeEntries::readListing(DirectoryStream* dir, const DiskCalls& lookups) {
  listed_.clear();
  // Set first so that each early return leaves the listing unusable; reachedByListing reads only
  // from kNotRead, so a failed reading is not tried again until forgetListing.
  listing_ = kUnusable;
  lookups.rewindDirectory(dir);  // read from its start, whoever read it before
  while (DirectoryEntry* entry = lookups.readDirectoryEntry(dir)) {
    if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
    if (!list(entry->name)) {
      listed_.clear();
      return;
    }
  }
  // The loop ends the same way at the true end and on an error, so this has to be asked before the
  // names are believed.
  if (lookups.listingFailed(dir)) {
    listed_.clear();
    return;
  }
  listing_ = kRead;
}

bool MadeEntries::reachedByListing(DirectoryStream* dir, const char* name, const DiskCalls& lookups,
                                   const char** earlier) {
  if (listing_ == kNotRead) readListing(dir, lookups);
  // With an unusable listing neither the exact-spelling test nor the filter in consider applies,
  // and each named entry is a candidate.
  bool listed = listing_ == kRead;
  if (listed && listed_.find(name)) return false;  // that very spelling: not one this run made
  const char* pick = nullptr;
  bool pickFolds = false;
  bool unnamed = false;  // one made without a name to look it up by
  auto consider = [&](uint64_t value) {
    const char* made = nameOf(value);
    if (!made) {
      unnamed = true;
      return;
    }
    if (listed && !listed_.find(made)) return;
    bool folds = equalIgnoringAsciiCase(made, name);
    // For "readme" with "a", "B" and "Readme" visited in that order, "a" is picked, "B" replaces
    // it as lower in byte order, and "Readme" then wins by folding. Any other order of visiting
    // ends with the same pick.
    if (!pick || (folds && !pickFolds) || (folds == pickFolds && std::strcmp(made, pick) < 0)) {
      pick = made;
      pickFolds = folds;
    }
  };
  files_.table.forEachValue(consider);
  withDirectories([&](Part& part) {
    part.table.forEachValue(consider);
    return true;
  });
  if (!pick && !unnamed) {
    // The caller replaces the entry of another spelling: the listing no
    // longer tells what stands here.
    forgetListing();
    return false;
  }
  *earlier = pick;
  return true;
}

}  // namespace vorn
