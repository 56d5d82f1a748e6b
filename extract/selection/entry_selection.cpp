#include "extract/selection/entry_selection.h"

#include <algorithm>
#include <cstring>

namespace vorn {

namespace {

struct ByText {
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return textOf(a) < textOf(b);
  }
  template <class N>
  static std::string_view textOf(const N& named) {
    return named.path.text;
  }
  static std::string_view textOf(std::string_view text) { return text; }
};

}  // namespace

void EntrySelection::setUp(const Selection& selection) {
  paths_.clear();
  bool root = false;
  for (uint32_t i = 0; i < selection.pathCount; ++i) {
    MemberPath path = readMemberPath(selection.paths[i]);
    // The archive's root is no entry, and always there.
    bool isRoot = path.text.empty();
    root = root || isRoot;
    paths_.push_back(Named{path, selection.paths[i], isRoot, i});
  }
  // By text, and of one text the paths of any entry before those of a
  // directory only, each in the order given.
  std::stable_sort(paths_.begin(), paths_.end(), [](const Named& a, const Named& b) {
    if (a.path.text != b.path.text) return a.path.text < b.path.text;
    return a.path.directoryOnly < b.path.directoryOnly;
  });
  excluded_ = selection.excluded && !selection.excluded->empty() ? selection.excluded : nullptr;
  rootReach_ = paths_.empty() || root ? Reach::kWhole : Reach::kOnTheWay;
  restart();
}

void EntrySelection::restart() {
  depth_ = 0;
  pendingFrom_ = 0;
  opaque_ = false;
}

// The reach of the entry whose path is the first `length` bytes of
// `path_`, below a directory that is on the way to a PATH; every PATH it
// is gets met.
EntrySelection::Reach EntrySelection::reachOf(uint32_t length, bool isDirectory) {
  std::string_view path(path_, length);
  Reach reach = Reach::kNone;
  auto at = std::lower_bound(paths_.begin(), paths_.end(), path, ByText());
  for (; at != paths_.end() && at->path.text == path; ++at) {
    if (at->path.directoryOnly && !isDirectory) continue;
    at->met = true;
    reach = Reach::kWhole;
  }
  if (reach != Reach::kNone || !isDirectory) return reach;
  // On the way when a PATH starts with its path and a "/".
  path_[length] = '/';
  std::string_view below(path_, length + 1);
  at = std::lower_bound(at, paths_.end(), below, ByText());
  if (at != paths_.end() && at->path.text.compare(0, below.size(), below) == 0)
    reach = Reach::kOnTheWay;
  return reach;
}

// Whether a pattern leaves out the entry whose path is the first `length`
// bytes of `path_`, its name from `nameStart` on.
bool EntrySelection::excludes(uint32_t length, uint32_t nameStart, bool isDirectory) {
  path_[length] = '\0';
  return excluded_->excludes(path_, nameStart, isDirectory);
}

SelectionVerdict EntrySelection::judgeOrphan(const ListingRecord&, uint32_t) {
  return SelectionVerdict{!hasPaths(), 0};
}

SelectionVerdict EntrySelection::judge(const ListingRecord& record, uint32_t number) {
  bool isDirectory = record.type == kRecordDirectory;
  if (opaque_) {
    if (record.parentNumber >= opaqueNumber_) return SelectionVerdict{opaqueTakes_, 0};
    opaque_ = false;
  }
  while (depth_ > 0 && record.parentNumber < levels_[depth_ - 1].number) --depth_;
  const Level* parent = depth_ > 0 ? &levels_[depth_ - 1] : nullptr;
  if (record.parentNumber != (parent ? parent->number : 0)) return judgeOrphan(record, number);

  Reach parentReach = parent ? parent->reach : rootReach_;
  uint32_t nameStart = parent ? parent->nameStart + parent->nameLength + 1 : 0;
  // Room for the name and the "/" of reachOf's search.
  bool fits = !record.nameTooLong && nameStart + record.nameLength + 1 < sizeof path_;
  uint32_t length = nameStart + record.nameLength;
  if (fits) {
    if (parent) path_[nameStart - 1] = '/';
    std::memcpy(path_ + nameStart, record.name, record.nameLength);
  }
  Reach reach = Reach::kNone;
  if (parentReach == Reach::kWhole) {
    // Only to meet the PATHs below a taken one.
    if (fits && !paths_.empty()) reachOf(length, isDirectory);
    reach = Reach::kWhole;
  } else if (parentReach == Reach::kOnTheWay && fits) {
    reach = reachOf(length, isDirectory);
  }
  bool excluded = (parent && parent->excluded) ||
                  (fits && excluded_ && excludes(length, nameStart, isDirectory));

  SelectionVerdict verdict{reach == Reach::kWhole && !excluded, 0};
  if (verdict.take) {
    // The directories above it not yet handed on follow the last handed on.
    uint32_t first = depth_;
    while (first > 0 && !levels_[first - 1].handedOn) --first;
    for (uint32_t level = first; level < depth_; ++level) levels_[level].handedOn = true;
    pendingFrom_ = first;
    verdict.pending = depth_ - first;
  }
  if (!isDirectory) return verdict;
  if (!fits || depth_ == kMaxDepth + 1) {
    opaque_ = true;
    opaqueNumber_ = number;
    opaqueTakes_ = verdict.take;
    return verdict;
  }
  levels_[depth_++] = Level{number,   record.parentNumber, nameStart, record.nameLength, reach,
                            excluded, verdict.take};
  return verdict;
}

DeferredDirectory EntrySelection::deferred(uint32_t index) const {
  const Level& level = levels_[pendingFrom_ + index];
  return DeferredDirectory{level.number, level.parentNumber, path_ + level.nameStart,
                           level.nameLength};
}

void EntrySelection::reportMissing(Reporter* reporter) const {
  // Of the PATHs that name the same, the first given speaks for all.
  std::vector<const Named*> missing;
  for (size_t i = 0; i < paths_.size(); ++i) {
    const Named& named = paths_[i];
    bool repeated = i > 0 && paths_[i - 1].path.text == named.path.text &&
                    paths_[i - 1].path.directoryOnly == named.path.directoryOnly;
    if (!named.met && !repeated) missing.push_back(&named);
  }
  std::sort(missing.begin(), missing.end(),
            [](const Named* a, const Named* b) { return a->order < b->order; });
  for (const Named* named : missing) reporter->loss("%s: not in the archive", named->typed);
}

}  // namespace vorn
