// What an extraction that is interrupted (platform/interrupts.h: Ctrl-C,
// SIGTERM, a console's control event) does before it dies: it removes
// the temporary files that have a name and hold data still in the archive
// (a nameless one, files.h, goes with the process by itself), and says in
// one "vorn: " line how many files were not extracted. Kept data stays:
// every such file has been or is being named by a message.
//
// What callers may rely on:
//  - `arm` makes this the process's one interrupt action until `disarm`.
//  - `addPending` and `removePending` say which named temporary files of
//    the base hold pending data; the action removes each of them while it
//    is still the file of that identity (removeFileIn), never another
//    program's file that has taken the name since.
//  - `streamBegun` and `filePlaced` count, for the line, the files whose
//    data the run has begun to read and those it has put at their paths.
//  - Every call is the main thread's (the one that catches interrupts),
//    but `filePlaced`, which the writer threads call too.
//    `removeFiles` and `message` are the action's parts, for tests.
#ifndef VORN_EXTRACT_STAGING_INTERRUPT_CLEANUP_H
#define VORN_EXTRACT_STAGING_INTERRUPT_CLEANUP_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/directories.h"

namespace vorn {

class InterruptCleanup {
 public:
  InterruptCleanup() = default;
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
  ~InterruptCleanup();

  // Forgets everything; the files are those of `base`.
  void setUp(DirectoryStream* base);
  void arm();
  void disarm();

  void addPending(uint32_t number, uint64_t fileIndex);
  // False when `number` was not pending.
  bool removePending(uint32_t number);
  // The pending file `from` is `to` now (moved aside).
  void movePending(uint32_t from, uint32_t to);
  bool isPending(uint32_t number) const { return slotOf_.count(number) != 0; }

  void streamBegun() { begun_.store(begun_.load(std::memory_order_relaxed) + 1); }
  void filePlaced() { placed_.fetch_add(1, std::memory_order_relaxed); }

  // The action's parts: the pending files removed (how many went), and
  // the line's text after "vorn: ", NUL included in `capacity`.
  uint32_t removeFiles();
  size_t message(char* out, size_t capacity) const;

 private:
  static void onInterrupt();

  // One named pending file. The action reads only slots below `used_`
  // whose `live` is set.
  struct Slot {
    uint32_t number;
    bool live;
    uint64_t fileIndex;
  };
  void grow();

  DirectoryStream* base_ = nullptr;
  Slot* slots_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
  // The main thread's alone: where each pending number is, and the slots
  // to use again.
  std::unordered_map<uint32_t, uint32_t> slotOf_;
  std::vector<uint32_t> free_;
  std::atomic<uint32_t> begun_{0};
  std::atomic<uint32_t> placed_{0};
};

}  // namespace vorn

#endif
