// The names already extracted into one directory, compared the way this
// system compares names (`foldName`, platform/name_rules.h): two names that
// fold alike would be one entry on disk, so the second must not be written
// over the first.
//
// What a caller may rely on:
//  - `insert` returns null and records the name when no recorded name folds
//    like it; otherwise it returns the recorded name (its original
//    spelling, valid until `clear` or destruction) and records nothing.
//  - On POSIX only equal names meet; on Windows also names that differ in
//    case or in trailing dots and spaces ("README" and "readme", "dot." and
//    "dot"). A set made with kExact meets only equal names everywhere (a
//    directory's listing as it is spelled).
//  - Each name is kept once, packed into large blocks, with a table of two
//    words per name: a directory of a million entries fits.
//  - When memory runs out, `insert` returns null without recording the
//    name, and `outOfMemory` tells so from then on.
#ifndef VORN_EXTRACT_REPLAY_SIBLING_NAMES_H
#define VORN_EXTRACT_REPLAY_SIBLING_NAMES_H

#include <cstddef>
#include <cstdint>

namespace vorn {

class SiblingNames {
 public:
  enum Comparison { kAsThisSystem, kExact };
  explicit SiblingNames(Comparison comparison = kAsThisSystem) : exact_(comparison == kExact) {}
  SiblingNames(const SiblingNames&) = delete;
  SiblingNames& operator=(const SiblingNames&) = delete;
  ~SiblingNames();

  // `stored`, when given, gets the recorded spelling (null when nothing
  // was recorded).
  const char* insert(const char* name, const char** stored = nullptr);
  // The recorded name that meets `name`, or null; records nothing.
  const char* find(const char* name);
  size_t size() const { return count_; }
  bool outOfMemory() const { return outOfMemory_; }
  // Forgets every name and releases the memory, for the next directory.
  void clear();

 private:
  struct Slot {
    const char* name;  // null: free
    uint32_t hash;     // of the folded name
  };
  struct Block;
  struct Scratch {
    char* bytes = nullptr;
    size_t capacity = 0;
  };

  bool grow();
  const char* store(const char* name, size_t length);
  // Folds `name` into `scratch`; false when no room could be made.
  bool fold(const char* name, size_t length, Scratch* scratch, size_t* folded);
  bool sameFold(const char* stored, const char* folded, size_t length);
  // Folds `name` into `candidate_` and finds the slot of the recorded name
  // that meets it, or the free slot where it would go; false when no room
  // could be made.
  bool probe(const char* name, size_t length, uint32_t* hash, size_t* at);

  Slot* slots_ = nullptr;
  size_t capacity_ = 0;  // a power of two, or 0
  size_t count_ = 0;
  Block* blocks_ = nullptr;  // newest first; names are appended to it
  Scratch candidate_;
  Scratch stored_;
  bool outOfMemory_ = false;
  bool exact_;
};

}  // namespace vorn

#endif
