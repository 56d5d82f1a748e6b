// Files and directories recognised by their identity (files.h), each with
// a value of its owner's: the temporary files of a run (their numbers),
// the entries a run made in one directory (their names). Identities of
// one device never collide here; two devices could only by a one in 2^64
// chance.
//
// What callers may rely on:
//  - `set` records or overwrites; `find` gives the latest value set.
//  - Two words an identity (a key of 64 bits and the value), packed in
//    one table at most three quarters full: a directory of a million
//    entries fits in a few tens of megabytes.
//  - When memory runs out, `set` returns false and records nothing.
#ifndef VORN_EXTRACT_IDENTITY_TABLE_H
#define VORN_EXTRACT_IDENTITY_TABLE_H

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace vorn {

class IdentityTable {
 public:
  IdentityTable() = default;
  IdentityTable(const IdentityTable&) = delete;
  IdentityTable& operator=(const IdentityTable&) = delete;
  ~IdentityTable();

  // An invalid identity is never recorded (false).
  bool set(const FileIdentity& identity, uint64_t value);
  bool find(const FileIdentity& identity, uint64_t* value) const;
  size_t size() const { return count_; }
  // Calls `visit(value)` for every identity recorded, in no set order.
  template <typename Visit>
  void forEachValue(Visit visit) const {
    if (hasEmptyKey_) visit(emptyKeyValue_);
    for (size_t i = 0; i < capacity_; ++i)
      if (slots_[i].key != kEmpty) visit(slots_[i].value);
  }
  // Forgets everything and releases the memory.
  void clear();

 private:
  struct Slot {
    uint64_t key;  // kEmpty: free
    uint64_t value;
  };
  static constexpr uint64_t kEmpty = 0;

  bool grow();
  static uint64_t keyOf(const FileIdentity& identity);
  Slot* slotOf(uint64_t key) const;

  Slot* slots_ = nullptr;
  size_t capacity_ = 0;  // a power of two, or 0
  size_t count_ = 0;
  // The one key that is kEmpty is kept beside the table.
  bool hasEmptyKey_ = false;
  uint64_t emptyKeyValue_ = 0;
};

}  // namespace vorn

#endif
