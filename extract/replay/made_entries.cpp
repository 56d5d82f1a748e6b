#include "extract/replay/made_entries.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vorn {

namespace {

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
  for (; *a && asciiLower(*a) == asciiLower(*b); ++a, ++b) {
  }
  return *a == *b;
}

}  // namespace

MadeEntries::~MadeEntries() {
  clear();
}

void MadeEntries::clear() {
  use_.check();
  table_.clear();
  std::free(unresolved_);
  unresolved_ = nullptr;
  unresolvedCount_ = unresolvedCapacity_ = 0;
  forgetListing();
}

void MadeEntries::forgetListing() {
  listed_.clear();
  listing_ = kNotRead;
}

void MadeEntries::add(const FileIdentity& identity, const char* name) {
  use_.check();
  // A listing already read stays whole with what this run makes.
  if (listing_ == kRead && name && !list(name)) listing_ = kUnusable;
  if (identity.valid) {
    table_.set(identity, valueOf(name));
    return;
  }
  if (!name) return;  // nothing to look it up by
  if (unresolvedCount_ == unresolvedCapacity_) {
    size_t capacity = unresolvedCapacity_ ? unresolvedCapacity_ * 2 : 64;
    void* grown = std::realloc(unresolved_, capacity * sizeof *unresolved_);
    if (!grown) return;
    unresolved_ = static_cast<const char**>(grown);
    unresolvedCapacity_ = capacity;
  }
  unresolved_[unresolvedCount_++] = name;
}

void MadeEntries::resolve(DirectoryStream* dir, const DiskCalls& lookups) {
  for (size_t i = 0; i < unresolvedCount_; ++i)
    table_.set(lookups.identityIn(dir, unresolved_[i]), valueOf(unresolved_[i]));
  unresolvedCount_ = 0;
}

bool MadeEntries::lookUp(DirectoryStream* dir, const char* name, const FileIdentity& standing,
                         const DiskCalls& lookups, const char** earlier) {
  use_.check();
  resolve(dir, lookups);
  uint64_t value;
  if (table_.find(standing, &value)) {
    *earlier = nameOf(value);
    return true;
  }
  // Where nothing stands, nothing is reached (a move that failed for
  // another reason than the name being taken).
  if (!standing.valid || table_.size() == 0 || lookups.identitiesAreStable(dir)) return false;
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
  listing_ = kUnusable;
  lookups.rewindDirectory(dir);  // read from its start, whoever read it before
  while (DirectoryEntry* entry = lookups.readDirectoryEntry(dir)) {
    if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
    if (!list(entry->name)) {
      listed_.clear();
      return;
    }
  }
  if (lookups.listingFailed(dir)) {
    listed_.clear();
    return;
  }
  listing_ = kRead;
}

bool MadeEntries::reachedByListing(DirectoryStream* dir, const char* name, const DiskCalls& lookups,
                                   const char** earlier) {
  if (listing_ == kNotRead) readListing(dir, lookups);
  bool listed = listing_ == kRead;
  if (listed && listed_.find(name)) return false;  // that very spelling: not one this run made
  const char* pick = nullptr;
  bool pickFolds = false;
  bool unnamed = false;  // one made without a name to look it up by
  table_.forEachValue([&](uint64_t value) {
    const char* made = nameOf(value);
    if (!made) {
      unnamed = true;
      return;
    }
    if (listed && !listed_.find(made)) return;
    bool folds = equalIgnoringAsciiCase(made, name);
    if (!pick || (folds && !pickFolds) || (folds == pickFolds && std::strcmp(made, pick) < 0)) {
      pick = made;
      pickFolds = folds;
    }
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
