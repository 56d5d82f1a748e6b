/*
 * Counts the pending names of each slot, to tell whether a new name might meet one of them. All
 * slots share one hash table with linear probing; an entry counts the names that have the same
 * slot and folded hash, and `remove` must get the key that `add` got. Doubt goes one way: a hash
 * clash or a failed table makes the answer yes, not no.
 */
#include "extract/placing/reaching_names.h"

#include <cstdlib>
#include <cstring>

namespace vorn {

namespace {

// The one fold every file system that folds names makes alike.
unsigned char asciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

uint64_t mixed(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace

ReachKey reachKeyOf(const char* name) {
  size_t length = std::strlen(name);
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  ReachKey key{0xCBF29CE484222325ull, false};  // FNV-1a
  for (size_t k = 0; k < length; ++k) {
    unsigned char c = static_cast<unsigned char>(name[k]);
    // ASCII folding cannot settle names with such bytes, so they count as reaching any name; a
    // tilde also occurs in Windows short names such as PROGRA~1.
    if (c >= 0x80 || c == '~') key.anything = true;
    key.hash = (key.hash ^ asciiLower(c)) * 0x100000001B3ull;
  }
  return key;
}

ReachingNames::~ReachingNames() {
  stop();
}

bool ReachingNames::start(uint32_t names, uint32_t slots) {
  stop();
  // 16384 names give 32768 entries; a power of two lets the mask wrap an index.
  uint64_t size = 16;
  while (size < uint64_t{names} * 2) size *= 2;
  table_ = static_cast<Entry*>(std::calloc(size, sizeof *table_));
  names_ = static_cast<uint32_t*>(std::calloc(slots, sizeof *names_));
  anything_ = static_cast<uint32_t*>(std::calloc(slots, sizeof *anything_));
  slots_ = slots;
  mask_ = size - 1;
  failed_ = !table_ || !names_ || !anything_;
  used_ = 0;
  return !failed_;
}

void ReachingNames::stop() {
  std::free(table_);
  std::free(names_);
  std::free(anything_);
  table_ = nullptr;
  names_ = anything_ = nullptr;
  mask_ = 0;
  slots_ = 0;
  used_ = 0;
  failed_ = false;
}

uint64_t ReachingNames::keyOf(uint32_t slot, uint64_t hash) {
  uint64_t key = mixed(hash ^ (uint64_t{slot} + 1) * 0x9E3779B97F4A7C15ull);
  // Zero marks an empty entry, so no real key may be zero.
  return key ? key : 1;
}

uint64_t ReachingNames::indexOf(uint64_t key) const {
  uint64_t at = key & mask_;
  while (table_[at].key != 0 && table_[at].key != key) at = (at + 1) & mask_;
  return at;
}

void ReachingNames::add(uint32_t slot, const ReachKey& key) {
  if (failed_) return;
  ++names_[slot];
  if (key.anything) ++anything_[slot];
  uint64_t k = keyOf(slot, key.hash);
  Entry& e = table_[indexOf(k)];
  if (e.key == 0) {
    // Kept at most half full, so that every search ends.
    if (used_ + 1 > (mask_ + 1) / 2) {
      // From here on the counts are incomplete, so `reaches` says yes until `stop`.
      failed_ = true;
      return;
    }
    ++used_;
    e.key = k;
  }
  ++e.count;
}

void ReachingNames::remove(uint32_t slot, const ReachKey& key) {
  if (failed_) return;
  --names_[slot];
  if (key.anything) --anything_[slot];
  uint64_t at = indexOf(keyOf(slot, key.hash));
  // Names such as A and a share one entry, which stays until both are removed.
  if (table_[at].key == 0 || --table_[at].count > 0) return;
  // Backward shift: the entries after it that would not be found past the
  // gap move into it.
  --used_;
  for (uint64_t next = (at + 1) & mask_;; next = (next + 1) & mask_) {
    if (table_[next].key == 0) break;
    // With 16 entries, a gap at 15 and `next` at 0, an entry whose home is 15 moves and one whose
    // home is 0 stays.
    uint64_t home = table_[next].key & mask_;
    // `next` stays where it is when its home lies in (at, next].
    bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
    if (stays) continue;
    table_[at] = table_[next];
    at = next;
  }
  table_[at] = Entry{0, 0};
}

bool ReachingNames::reaches(uint32_t slot, const ReachKey& key) const {
  if (failed_) return true;
  if (names_[slot] == 0) return false;
  if (key.anything || anything_[slot] > 0) return true;
  return table_[indexOf(keyOf(slot, key.hash))].key != 0;
}

}  // namespace vorn
