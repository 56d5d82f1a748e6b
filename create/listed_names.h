// The entries of the directories open on a walk, each directory's in byte
// order of their names, so that an archive does not depend on the order in
// which a file system lists a directory.
//
// What callers (the tree walker) may rely on:
//  - The table is a stack: a directory's entries are added after those of
//    the directories above it, sorted in place, and dropped (back to a
//    mark taken before they were added) once the directory is done. It
//    holds only the names of the directories open at the moment.
//  - Order: memcmp of the names' bytes, a name before any longer name that
//    begins with it; the same on every system, whatever the names' encoding
//    (bytes of 0x80 and more come after ASCII).
//  - Names are copied into large blocks; every entry keeps what its listing
//    gave (kind, special, index). A name's bytes stay where they are until
//    the entry is dropped, whatever is added after it; `entries` itself may
//    move when entries are added.
//  - Memory: one entry of a few words per name plus the name's bytes; the
//    blocks and the entry array are kept for reuse when entries are dropped
//    and given back by `releaseNames`. Nothing else allocates.
#ifndef VORN_CREATE_LISTED_NAMES_H
#define VORN_CREATE_LISTED_NAMES_H

#include <cstdint>

#include "platform/directories.h"

namespace vorn {

struct ListedEntry {
  uint64_t key;  // the name's first 8 bytes, big-endian, zero-padded: most comparisons end here
  const char* name;
  uint64_t index;
  EntryKind kind;
  bool special;
};

struct NameBlock;

struct ListedNames {
  ListedEntry* entries;
  uint32_t count;
  uint32_t capacity;
  NameBlock* firstBlock;  // the chain of blocks, kept for reuse
  NameBlock* block;       // the one being filled, or null before the first name
  uint32_t blockUsed;
};

// Where the table stood; `dropNames` goes back there.
struct NamesMark {
  uint32_t count;
  NameBlock* block;
  uint32_t blockUsed;
};

// An empty table that owns nothing (a table in static storage starts so).
constexpr ListedNames kNoNames = {nullptr, 0, 0, nullptr, nullptr, 0};

NamesMark markNames(const ListedNames* names);
// Copies the entry (its name and what the listing gave) to the end. False,
// the table unchanged, when memory has run out (errno ENOMEM) or the name
// is longer than a block (ENAMETOOLONG; no system lists such names).
bool addName(ListedNames* names, const DirectoryEntry* entry);
// Sorts the entries from `from` to the end.
void sortNames(ListedNames* names, uint32_t from);
// Drops every entry added since `mark`.
void dropNames(ListedNames* names, const NamesMark& mark);
// Gives back all memory; the table is empty and may be used again.
void releaseNames(ListedNames* names);

}  // namespace vorn

#endif
