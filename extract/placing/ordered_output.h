// What the extraction shows, kept in the order of the listing while files
// are placed on writer threads (placing_pool.h): a queue of the texts the
// main thread had to say and of the placings whose lines and messages are
// still to come, oldest first. The owner takes entries from the front
// only once an entry there may be said, so every line comes out where it
// would with one thread.
//
// What callers may rely on:
//  - Entries come back from `front` in the order they were added. A text
//    is copied in whole; `textOf` gives it back, NUL-terminated, until the
//    entry is popped.
//  - Bounded: at most kOutputEntries entries and kOutputTextBytes bytes of
//    text (a text takes its length and its NUL). `add...` returns false,
//    and adds nothing, when the entry does not fit, or while texts wait in
//    the spill; `hasRoom` tells ahead of time.
//  - `spill` takes a text that did not fit, behind everything else, in
//    memory of its own (false, nothing kept, when there is none): what is
//    said in the middle of a record never waits for room, so saying
//    something never has to retire an entry first. Spilled texts come
//    back from `front` after the ring's entries, in their order.
//  - No system call, and no allocation but the spill's: a pure container.
#ifndef VORN_EXTRACT_PLACING_ORDERED_OUTPUT_H
#define VORN_EXTRACT_PLACING_ORDERED_OUTPUT_H

#include <cstddef>
#include <cstdint>

namespace vorn {

constexpr uint32_t kOutputEntries = 1u << 15;  // a power of two: positions wrap with uint32_t
constexpr uint32_t kOutputTextBytes = 1u << 20;

class OrderedOutput {
 public:
  enum Kind : uint8_t {
    kLoss,     // a "vorn: " message that counts as a loss
    kNote,     // a "vorn: " message that does not
    kLine,     // a verbose line, with its line feed
    kPlacing,  // the placing `placing`: its lines come when it is done
  };
  struct Entry {
    Kind kind;
    uint32_t placing;
    uint32_t textAt;      // offset in the text ring
    uint32_t textLength;  // without the NUL
  };

  OrderedOutput() = default;
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;
  ~OrderedOutput() { reset(); }

  void reset();
  bool empty() const { return head_ == tail_ && !spill_; }
  // Entries in the ring (the spill not counted).
  uint32_t size() const { return tail_ - head_; }
  bool spilling() const { return spill_ != nullptr; }
  // Room for `entries` more entries holding `textBytes` bytes of text in all.
  bool hasRoom(uint32_t entries, size_t textBytes) const;

  bool addText(Kind kind, const char* text, size_t length);
  bool addPlacing(uint32_t placing);
  bool spill(Kind kind, const char* text, size_t length);

  const Entry& front() const;
  const char* textOf(const Entry& entry) const;
  void pop();

 private:
  struct Spilled {
    Entry entry;
    Spilled* next;
    char* text;
  };

  // Where a text of `bytes` (its NUL included) would go, or false.
  bool placeText(uint32_t bytes, uint32_t* at) const;

  Entry entries_[kOutputEntries];
  char text_[kOutputTextBytes];
  uint32_t head_ = 0;
  uint32_t tail_ = 0;
  // The text ring: bytes [textHead_, textTail_) in use, wrapping at the
  // end of `text_` (a text never wraps: the rest of the ring is skipped).
  uint32_t textHead_ = 0;
  uint32_t textTail_ = 0;
  uint32_t textUsed_ = 0;     // bytes in use, skipped ones included
  Spilled* spill_ = nullptr;  // oldest first
  Spilled* spillTail_ = nullptr;
};

}  // namespace vorn

#endif
