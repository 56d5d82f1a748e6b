/*
 * Copies each name's bytes into a chain of fixed-size blocks and keeps a record of it, with an
 * 8-byte sort key, in one growing array. Sorting touches only the records, by key first and by the
 * remaining bytes on a tie. A mark saves the count and the block position, and dropping rewinds to
 * them without freeing, so later names overwrite the space; marks must therefore be undone newest
 * first.
 */
#include "create/listed_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vorn {

// Names are packed into blocks of this size; no listing gives a name of
// more than a few hundred bytes.
constexpr size_t kNameBlockSize = 256 * 1024;

struct NameBlock {
  NameBlock* next;
  char bytes[kNameBlockSize - sizeof(NameBlock*)];
};

namespace {

constexpr uint32_t kFirstCapacity = 1024;

// Stops advancing at the terminator, so a short name is never read past its end: "ab" gives
// 0x6162000000000000.
uint64_t keyOf(const char* name) {
  uint64_t key = 0;
  for (int i = 0; i < 8; ++i) {
    unsigned char c = static_cast<unsigned char>(*name);
    if (c != 0) ++name;
    key = key << 8 | c;
  }
  return key;
}

bool nameBefore(const ListedEntry& a, const ListedEntry& b) {
  if (a.key != b.key) return a.key < b.key;
  // Equal keys with a zero last byte: both names end inside the key.
  if ((a.key & 0xFF) == 0) return false;
  // Here both names have at least 8 bytes, so the offset lands at worst on the terminator:
  // "abcdefgh" against "abcdefghi" compares "" with "i".
  return std::strcmp(a.name + 8, b.name + 8) < 0;  // compares unsigned bytes
}

bool growEntries(ListedNames* names) {
  uint64_t wanted = names->capacity == 0 ? kFirstCapacity : uint64_t{names->capacity} * 2;
  if (wanted > UINT32_MAX) wanted = UINT32_MAX;
  // At UINT32_MAX entries the clamp leaves nothing to gain, so growth fails instead of wrapping
  // the count.
  if (wanted <= names->capacity || wanted > SIZE_MAX / sizeof(ListedEntry)) return false;
  void* grown = std::realloc(names->entries, static_cast<size_t>(wanted) * sizeof(ListedEntry));
  if (!grown) return false;
  names->entries = static_cast<ListedEntry*>(grown);
  names->capacity = static_cast<uint32_t>(wanted);
  return true;
}

// Room for `size` bytes: the rest of the current block, else the next one
// of the chain (made when there is none).
char* roomFor(ListedNames* names, size_t size) {
  NameBlock* block = names->block;
  if (block && sizeof block->bytes - names->blockUsed >= size)
    return block->bytes + names->blockUsed;
  // After a drop to a mark taken before the first name, `block` is null while the chain still
  // exists, so filling restarts at its head.
  NameBlock* next = block ? block->next : names->firstBlock;
  if (!next) {
    next = static_cast<NameBlock*>(std::malloc(sizeof(NameBlock)));
    if (!next) return nullptr;
    next->next = nullptr;
    if (block)
      block->next = next;
    else
      names->firstBlock = next;
  }
  names->block = next;
  names->blockUsed = 0;
  return next->bytes;
}

}  // namespace

NamesMark markNames(const ListedNames* names) {
  return NamesMark{names->count, names->block, names->blockUsed};
}

bool addName(ListedNames* names, const DirectoryEntry* entry) {
  size_t size = std::strlen(entry->name) + 1;
  if (size > sizeof(NameBlock::bytes)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (names->count == names->capacity && !growEntries(names)) {
    errno = ENOMEM;
    return false;
  }
  char* at = roomFor(names, size);
  if (!at) {
    errno = ENOMEM;
    return false;
  }
  std::memcpy(at, entry->name, size);
  // roomFor only finds the space; it is taken here, once nothing can fail.
  names->blockUsed += static_cast<uint32_t>(size);
  ListedEntry& added = names->entries[names->count++];
  added.key = keyOf(at);
  added.name = at;
  added.index = entry->index;
  added.kind = entry->kind;
  added.special = entry->special;
  return true;
}

void sortNames(ListedNames* names, uint32_t from) {
  // `from` must not exceed the count, or the unsigned difference wraps.
  if (names->count - from > 1)
    std::sort(names->entries + from, names->entries + names->count, nameBefore);
}

void dropNames(ListedNames* names, const NamesMark& mark) {
  names->count = mark.count;
  names->block = mark.block;
  names->blockUsed = mark.blockUsed;
}

void releaseNames(ListedNames* names) {
  std::free(names->entries);
  // Starts at the head, since drops leave blocks chained beyond `block`.
  for (NameBlock* block = names->firstBlock; block;) {
    NameBlock* next = block->next;
    std::free(block);
    block = next;
  }
  *names = kNoNames;
}

}  // namespace vorn
