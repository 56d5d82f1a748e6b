// Open addressing with linear probing. The key mixes the device into the
// index so that, for one device, different indexes give different keys.
#include "extract/identity_table.h"

#include <cstdlib>

namespace vorn {

namespace {

constexpr size_t kFirstCapacity = 16;

// Folds high bits into the low ones, since slotOf masks away everything else.
size_t slotHash(uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdull;
  key ^= key >> 33;
  return static_cast<size_t>(key);
}

}  // namespace

IdentityTable::~IdentityTable() {
  clear();
}

void IdentityTable::clear() {
  std::free(slots_);
  slots_ = nullptr;
  capacity_ = count_ = 0;
  hasEmptyKey_ = false;
}

uint64_t IdentityTable::keyOf(const FileIdentity& identity) {
  return identity.index ^ (identity.device * 0x9e3779b97f4a7c15ull);
}

// The slot of `key`, or the free slot where it would go.
IdentityTable::Slot* IdentityTable::slotOf(uint64_t key) const {
  // The capacity must be nonzero here, and being a power of two it turns the mask into a modulo.
  // At least one slot must stay free, or probing for an absent key would never end.
  size_t mask = capacity_ - 1;
  size_t at = slotHash(key) & mask;
  while (slots_[at].key != kEmpty && slots_[at].key != key) at = (at + 1) & mask;
  return &slots_[at];
}

bool IdentityTable::grow() {
  size_t capacity = capacity_ ? capacity_ * 2 : kFirstCapacity;
  // Zeroed memory marks every slot free because kEmpty is 0. On failure the old table remains in
  // use.
  Slot* slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
  if (!slots) return false;
  Slot* old = slots_;
  size_t oldCapacity = capacity_;
  slots_ = slots;
  capacity_ = capacity;
  // A key's position depends on the capacity, so each one is placed again through slotOf, which
  // already sees the new table.
  for (size_t i = 0; i < oldCapacity; ++i)
    if (old[i].key != kEmpty) *slotOf(old[i].key) = old[i];
  std::free(old);
  return true;
}

bool IdentityTable::set(const FileIdentity& identity, uint64_t value) {
  if (!identity.valid) return false;
  uint64_t key = keyOf(identity);
  if (key == kEmpty) {
    if (!hasEmptyKey_) ++count_;
    hasEmptyKey_ = true;
    emptyKeyValue_ = value;
    return true;
  }
  if (capacity_ == 0 && !grow()) return false;
  Slot* slot = slotOf(key);
  // Overwriting comes before the load check, so it never needs memory.
  if (slot->key == key) {
    slot->value = value;
    return true;
  }
  // With 16 slots the twelfth entry fits (48 against 48), while the thirteenth (52) doubles the
  // table. Growing frees the array that slot points into, hence the second lookup.
  if ((count_ + 1) * 4 > capacity_ * 3) {
    if (!grow()) return false;
    slot = slotOf(key);
  }
  *slot = Slot{key, value};
  ++count_;
  return true;
}

bool IdentityTable::find(const FileIdentity& identity, uint64_t* value) const {
  if (!identity.valid) return false;
  uint64_t key = keyOf(identity);
  if (key == kEmpty) {
    if (hasEmptyKey_) *value = emptyKeyValue_;
    return hasEmptyKey_;
  }
  if (capacity_ == 0) return false;
  const Slot* slot = slotOf(key);
  if (slot->key != key) return false;
  *value = slot->value;
  return true;
}

}  // namespace vorn
