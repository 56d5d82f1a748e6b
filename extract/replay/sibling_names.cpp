// An open-addressing hash table (linear probing, at most three quarters
// full) keyed by the folded name. Only the original names are kept; on a
// matching hash the recorded name is folded again to compare, which
// happens for real collisions and almost never otherwise.
#include "extract/replay/sibling_names.h"

#include <cstdlib>
#include <cstring>

#include "platform/name_rules.h"

namespace vorn {

// Header of one allocation; the name bytes follow directly after it and are freed with it. A block
// is not moved or resized once made, which keeps returned name pointers valid while the table
// grows.
struct SiblingNames::Block {
  Block* next;
  size_t used;
  size_t capacity;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

constexpr size_t kBlockBytes = 64 * 1024;
// A power of two, and doubling keeps it one: the masks of capacity - 1 rely on that.
constexpr size_t kFirstCapacity = 16;

// FNV-1a, then a final mix so that the low bits, which pick the slot,
// depend on every byte.
uint32_t hashOf(const char* bytes, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    // Through unsigned char, because a signed char would sign-extend bytes from 0x80 on and change
    // the hash.
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

}  // namespace

SiblingNames::~SiblingNames() {
  clear();
  // clear leaves the two scratch buffers for the next directory, so they are freed only here.
  std::free(candidate_.bytes);
  std::free(stored_.bytes);
}

void SiblingNames::clear() {
  while (blocks_) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
  std::free(slots_);
  slots_ = nullptr;
  capacity_ = 0;
  count_ = 0;
  outOfMemory_ = false;
}

// `name` must have its zero at `length`: the exact copy takes length + 1 bytes, and foldName is
// given no length.
bool SiblingNames::fold(const char* name, size_t length, Scratch* scratch, size_t* folded) {
  size_t needed = exact_ ? length + 1 : foldedNameCapacity(length);
  if (needed > scratch->capacity) {
    // The buffer only grows. When realloc fails, the old buffer and its capacity stay as they
    // were.
    char* bigger = static_cast<char*>(std::realloc(scratch->bytes, needed));
    if (!bigger) return false;
    scratch->bytes = bigger;
    scratch->capacity = needed;
  }
  if (exact_) {
    std::memcpy(scratch->bytes, name, length + 1);
    *folded = length;
  } else {
    *folded = foldName(name, scratch->bytes);
  }
  return true;
}

bool SiblingNames::sameFold(const char* stored, const char* folded, size_t length) {
  size_t storedLength;
  // Folded into stored_, not candidate_: `folded` points into candidate_ and must survive the
  // comparison.
  if (!fold(stored, std::strlen(stored), &stored_, &storedLength)) {
    outOfMemory_ = true;
    return false;
  }
  return storedLength == length && std::memcmp(stored_.bytes, folded, length) == 0;
}

// Doubles the table and places each slot again by its kept hash, with no folding: hash 21 moves
// from slot 5 of 16 to slot 21 of 32. On failure the old table stays in use.
bool SiblingNames::grow() {
  size_t capacity = capacity_ ? capacity_ * 2 : kFirstCapacity;
  // Zeroed memory makes every slot free, since a null name marks a free one.
  Slot* slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
  if (!slots) return false;
  size_t mask = capacity - 1;
  for (size_t i = 0; i < capacity_; ++i) {
    if (!slots_[i].name) continue;
    size_t at = slots_[i].hash & mask;
    while (slots[at].name) at = (at + 1) & mask;
    slots[at] = slots_[i];
  }
  std::free(slots_);
  slots_ = slots;
  capacity_ = capacity;
  return true;
}

const char* SiblingNames::store(const char* name, size_t length) {
  size_t needed = length + 1;
  if (!blocks_ || blocks_->capacity - blocks_->used < needed) {
    // A name that needs more than 64 KiB gets a block of its own size. Room left in the previous
    // block is not used again.
    size_t capacity = needed > kBlockBytes ? needed : kBlockBytes;
    Block* block = static_cast<Block*>(std::malloc(sizeof(Block) + capacity));
    if (!block) return nullptr;
    block->used = 0;
    block->capacity = capacity;
    block->next = blocks_;
    blocks_ = block;
  }
  char* at = blocks_->bytes() + blocks_->used;
  std::memcpy(at, name, needed);
  blocks_->used += needed;
  return at;
}

bool SiblingNames::probe(const char* name, size_t length, uint32_t* hash, size_t* at) {
  size_t foldedLength;
  if ((!slots_ && !grow()) || !fold(name, length, &candidate_, &foldedLength)) {
    outOfMemory_ = true;
    return false;
  }
  *hash = hashOf(candidate_.bytes, foldedLength);
  size_t mask = capacity_ - 1;
  // Ends because insert keeps at least one slot free. Hashes are compared first, so the recorded
  // name is folded only when they match.
  for (*at = *hash & mask; slots_[*at].name; *at = (*at + 1) & mask) {
    if (slots_[*at].hash == *hash && sameFold(slots_[*at].name, candidate_.bytes, foldedLength))
      break;
  }
  return true;
}

const char* SiblingNames::find(const char* name) {
  uint32_t hash;
  size_t at;
  if (!probe(name, std::strlen(name), &hash, &at)) return nullptr;
  // A free slot has a null name, so a miss returns null too.
  return slots_[at].name;
}

const char* SiblingNames::insert(const char* name, const char** stored) {
  if (stored) *stored = nullptr;
  size_t length = std::strlen(name);
  uint32_t hash;
  size_t at;
  if (!probe(name, length, &hash, &at)) return nullptr;
  if (slots_[at].name) return slots_[at].name;
  // With 16 slots the 12th name still fits (48 > 48 is false); the 13th makes the table grow to
  // 32.
  if ((count_ + 1) * 4 > capacity_ * 3) {
    // A table that cannot grow still takes names while one slot stays free.
    if (grow()) {
      // The slot from probe belongs to the old table. The name is known to be new, so the first
      // free slot will do.
      size_t mask = capacity_ - 1;
      for (at = hash & mask; slots_[at].name; at = (at + 1) & mask) {
      }
    } else if (count_ + 2 > capacity_) {
      // With 16 slots this is reached at the 16th name: 15 + 2 > 16.
      outOfMemory_ = true;
      return nullptr;
    }
  }
  // Stored before the slot is filled, so a failure leaves the slot free and the count unchanged.
  const char* kept = store(name, length);
  if (!kept) {
    outOfMemory_ = true;
    return nullptr;
  }
  slots_[at] = Slot{kept, hash};
  ++count_;
  if (stored) *stored = kept;
  return nullptr;
}

}  // namespace vorn
