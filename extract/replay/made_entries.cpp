#include "extract/replay/made_entries.h"

#include <cstdint>
#include <cstdlib>

namespace vorn {

namespace {

uint64_t valueOf(const char* name) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name));
}

}  // namespace

MadeEntries::~MadeEntries() {
  clear();
}

void MadeEntries::clear() {
  table_.clear();
  std::free(unresolved_);
  unresolved_ = nullptr;
  unresolvedCount_ = unresolvedCapacity_ = 0;
}

void MadeEntries::add(const FileIdentity& identity, const char* name) {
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

bool MadeEntries::find(const FileIdentity& standing, DirectoryStream* dir,
                       IdentityOfName identityIn, const char** name) {
  for (size_t i = 0; i < unresolvedCount_; ++i)
    table_.set(identityIn(dir, unresolved_[i]), valueOf(unresolved_[i]));
  unresolvedCount_ = 0;
  uint64_t value;
  if (!table_.find(standing, &value)) return false;
  *name = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
  return true;
}

}  // namespace vorn
