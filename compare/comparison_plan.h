// The first pass of a comparison with an archive that can be read twice:
// the replay's target that notes, for each file record the comparison
// will judge by its bytes, which stream it takes and where it lies, so
// that the second pass can read each file beside its stream as the data
// section comes (stream_comparer.h). Nothing is opened or printed.
//
// What callers may rely on:
//  - `file(i)` are the records to compare in stream order: those the
//    replay took, that no pattern of `excludes` leaves out (nor one of the
//    directories above them); the others, and every directory, are not
//    there. A directory is known by a number (0: the root) whose path
//    below the root `directoryPath` gives ("" for the root).
//  - Memory: the names, the directories' paths, and three words a file.
//    When it runs out, `outOfMemory` says so and the plan is not to be
//    used (nothing has been said).
#ifndef VORN_COMPARE_COMPARISON_PLAN_H
#define VORN_COMPARE_COMPARISON_PLAN_H

#include <cstddef>
#include <cstdint>

#include "extract/replay/replay_target.h"
#include "format/archive_format.h"
#include "select/path_pattern.h"

namespace vorn {

class ComparisonPlan final : public ReplayTarget {
 public:
  struct File {
    uint32_t stream;
    uint32_t directory;
    uint32_t nameAt;  // in the plan's text
  };

  ComparisonPlan() = default;
  ComparisonPlan(const ComparisonPlan&) = delete;
  ComparisonPlan& operator=(const ComparisonPlan&) = delete;
  ~ComparisonPlan();

  // `base`: the text the replay's paths start with.
  void setUp(const char* base, const PatternSet* excludes);
  bool outOfMemory() const { return outOfMemory_; }
  size_t files() const { return fileCount_; }
  const File& file(size_t i) const { return files_[i]; }
  const char* name(const File& f) const { return text_ + f.nameAt; }
  const char* directoryPath(uint32_t directory) const { return text_ + directories_[directory]; }

  bool makeWayFor(const char*, uint32_t) override { return true; }
  DirectoryMade makeDirectory(DirectoryStream* parent, MadeEntries& made,
                              const ListingRecord& record, const char* path) override;
  void closeDirectory(DirectoryStream*, SiblingNames**, MadeEntries**) override;
  void placeFile(DirectoryStream* dir, MadeEntries& made, const ListingRecord& record,
                 const char* path, uint32_t stream, const char* storedName) override;
  KeptData keep(uint32_t) override { return KeptData{KeptData::kUnasked, 0, false}; }
  void keepUnclaimed(uint32_t, const char*) override {}

 private:
  bool addText(const char* bytes, size_t length, uint32_t* at);
  bool grow(void** block, size_t* capacity, size_t needed, size_t itemSize);

  const PatternSet* excludes_ = nullptr;
  uint32_t shownFrom_ = 0;
  // The directories open in the replay: their numbers, or kLeftOut.
  uint32_t stack_[kMaxDepth];
  uint32_t depth_ = 0;
  char* text_ = nullptr;
  size_t textUsed_ = 0, textCapacity_ = 0;
  uint32_t* directories_ = nullptr;  // where each one's path starts in text_
  size_t directoryCount_ = 0, directoryCapacity_ = 0;
  File* files_ = nullptr;
  size_t fileCount_ = 0, fileCapacity_ = 0;
  bool outOfMemory_ = false;
};

}  // namespace vorn

#endif
