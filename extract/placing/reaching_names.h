// Whether a name about to be made in a directory may reach, on some file
// system, the name of a file still being placed there: the test that lets
// the record loop go on in a directory whose placings are in flight (a
// subdirectory made, a file handed to another writer) only where what it
// makes cannot meet what they make, so that what is made and refused is
// what one thread gives.
//
// What callers (the writer lane) may rely on:
//  - Never too bold, on any file system this program knows: two names that
//    some file system takes for one entry always count as reaching. They
//    are compared with ASCII case ignored and trailing dots and spaces
//    dropped (vfat, exFAT, NTFS, HFS+, SMB, a casefold directory, Windows
//    itself); a name with a byte past ASCII (Unicode case and
//    normalisation) or a '~' (a short name, NAME~1.EXT) may reach any
//    other, and so may any other reach it.
//  - Often too cautious: names that differ in case are taken for one
//    where the file system keeps them apart; that costs a wait, never a
//    difference in what is made.
//  - The names of each directory slot are counted as they are added and
//    taken away (`add`, `remove`, on the main thread only): a name is
//    tested against those added and not yet removed, as many times as it
//    was added. A name's key is a 64-bit hash: two keys that collide count
//    as reaching (a wait, never a difference).
//  - Memory: a table of kPlacingsInFlight names at most, allocated at
//    `start`; when memory runs out, every name counts as reaching.
#ifndef VORN_EXTRACT_PLACING_REACHING_NAMES_H
#define VORN_EXTRACT_PLACING_REACHING_NAMES_H

#include <cstdint>

namespace vorn {

// A name as the test compares it.
struct ReachKey {
  uint64_t hash;  // of the name, ASCII case ignored, trailing dots and spaces dropped
  bool anything;  // it may reach any name (a byte past ASCII, or a '~')
};

ReachKey reachKeyOf(const char* name);

class ReachingNames {
 public:
  ReachingNames() = default;
  ReachingNames(const ReachingNames&) = delete;
  ReachingNames& operator=(const ReachingNames&) = delete;
  ~ReachingNames();

  // Room for `names` names in all slots together (of `slots` slots); false
  // when memory ran out (every name then reaches).
  bool start(uint32_t names, uint32_t slots);
  void stop();

  void add(uint32_t slot, const ReachKey& key);
  void remove(uint32_t slot, const ReachKey& key);
  // Whether `key` may reach a name of `slot` added and not removed.
  bool reaches(uint32_t slot, const ReachKey& key) const;

 private:
  struct Entry {
    uint64_t key;  // the slot and the name's hash, mixed; 0: free
    uint32_t count;
  };
  static uint64_t keyOf(uint32_t slot, uint64_t hash);
  uint64_t indexOf(uint64_t key) const;

  Entry* table_ = nullptr;
  uint64_t mask_ = 0;             // the table's size less one (a power of two)
  uint32_t* names_ = nullptr;     // a slot's names added and not removed
  uint32_t* anything_ = nullptr;  // of those, the ones that may reach any name
  uint32_t slots_ = 0;
  uint64_t used_ = 0;  // entries of the table in use
  bool failed_ = false;
};

}  // namespace vorn

#endif
