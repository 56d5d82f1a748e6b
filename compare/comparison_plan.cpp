/*
 * Turns a dry run of the replay into a list of files to compare, each with its stream number, its
 * directory's number and its name. Entering a directory pushes its number, or kLeftOut, on a
 * stack; a file is filed under the top of that stack, and leaving pops it. Names and directory
 * paths share one text buffer and are held as offsets, so they stay right when realloc moves the
 * buffer.
 */
#include "compare/comparison_plan.h"

#include <cstdlib>
#include <cstring>

namespace vorn {

namespace {

// A directory that a pattern leaves out, or one below it.
constexpr uint32_t kLeftOut = 0xFFFFFFFFu;

DirectoryMade opened() {
  return DirectoryMade{DirectoryMade::kOpened, nullptr, 0, FileIdentity{0, 0, false}, nullptr};
}

}  // namespace

ComparisonPlan::~ComparisonPlan() {
  std::free(text_);
  std::free(directories_);
  std::free(files_);
}

void ComparisonPlan::setUp(const char* base, const PatternSet* excludes) {
  excludes_ = excludes && !excludes->empty() ? excludes : nullptr;
  // With the base ".", this is 2, so "./d/a" is matched and kept as "d/a".
  shownFrom_ = static_cast<uint32_t>(std::strlen(base)) + 1;
  depth_ = 0;
  textUsed_ = directoryCount_ = fileCount_ = 0;
  outOfMemory_ = false;
  uint32_t root;
  // The root must be entry 0: placeFile uses 0 when no directory is open.
  if (addText("", 0, &root) &&
      grow(reinterpret_cast<void**>(&directories_), &directoryCapacity_, 1, sizeof(uint32_t)))
    directories_[directoryCount_++] = root;
}

bool ComparisonPlan::grow(void** block, size_t* capacity, size_t needed, size_t itemSize) {
  if (needed <= *capacity) return true;
  size_t wanted = *capacity * 2 + needed + 256;
  // A failed realloc leaves the old block as it was, still freed by the destructor.
  void* grown = std::realloc(*block, wanted * itemSize);
  if (!grown) {
    outOfMemory_ = true;
    return false;
  }
  *block = grown;
  *capacity = wanted;
  return true;
}

bool ComparisonPlan::addText(const char* bytes, size_t length, uint32_t* at) {
  // Offsets are kept in 32 bits, so a text too long for them counts as memory run out.
  if (textUsed_ + length + 1 > UINT32_MAX) {
    outOfMemory_ = true;
    return false;
  }
  if (!grow(reinterpret_cast<void**>(&text_), &textCapacity_, textUsed_ + length + 1, 1))
    return false;
  *at = static_cast<uint32_t>(textUsed_);
  std::memcpy(text_ + textUsed_, bytes, length);
  text_[textUsed_ + length] = '\0';
  textUsed_ += length + 1;
  return true;
}

DirectoryMade ComparisonPlan::makeDirectory(DirectoryStream*, MadeEntries&,
                                            const ListingRecord& record, const char* path) {
  const char* relative = path + shownFrom_;
  const size_t length = std::strlen(relative);
  uint32_t number = kLeftOut;
  const bool parentLeftOut = depth_ > 0 && stack_[depth_ - 1] == kLeftOut;
  // Below a directory left out the patterns are not asked again; the whole subtree shares its
  // fate.
  if (!parentLeftOut && !outOfMemory_ &&
      !(excludes_ && excludes_->excludes(relative, length - record.nameLength, true))) {
    uint32_t at;
    if (addText(relative, length, &at) &&
        grow(reinterpret_cast<void**>(&directories_), &directoryCapacity_, directoryCount_ + 1,
             sizeof(uint32_t))) {
      number = static_cast<uint32_t>(directoryCount_);
      directories_[directoryCount_++] = at;
    }
  }
  // Pushed even when left out, so that closeDirectory's pop always matches.
  stack_[depth_++] = number;
  return opened();
}

void ComparisonPlan::closeDirectory(DirectoryStream*, SiblingNames**, MadeEntries**) {
  if (depth_ > 0) --depth_;
}

void ComparisonPlan::placeFile(DirectoryStream*, MadeEntries&, const ListingRecord& record,
                               const char* path, uint32_t stream, const char*) {
  const uint32_t directory = depth_ > 0 ? stack_[depth_ - 1] : 0;
  if (directory == kLeftOut || outOfMemory_) return;
  const char* relative = path + shownFrom_;
  const size_t length = std::strlen(relative);
  // The second argument is where the last component starts: for "d/a" with a name of 1 byte, 3 - 1
  // = 2.
  if (excludes_ && excludes_->excludes(relative, length - record.nameLength, false)) return;
  uint32_t at;
  if (!addText(record.name, record.nameLength, &at)) return;
  if (!grow(reinterpret_cast<void**>(&files_), &fileCapacity_, fileCount_ + 1, sizeof(File)))
    return;
  files_[fileCount_++] = File{stream, directory, at};
}

}  // namespace vorn
