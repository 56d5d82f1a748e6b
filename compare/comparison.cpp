#include "compare/comparison.h"

#include "compare/compare_target.h"
#include "compare/comparison_plan.h"
#include "compare/stream_comparer.h"
#include "compare/stream_digests.h"
#include "create/read_ahead.h"
#include "extract/extraction.h"
#include "extract/replay/replay_messages.h"
#include "extract/staging/stream_sizes.h"
#include "platform/directories.h"
#include "platform/results.h"
#include "platform/streams.h"

namespace vorn {

namespace {

// The text the replay's paths start with: its messages name entries as a
// listing does ("./a/b").
const char kShownBase[] = ".";

// Where the first pass's words go: nowhere, since the second pass meets
// and says all of them again in their place.
class SilentReporter final : public Reporter {
 public:
  void output(const char*, size_t) override {}

 protected:
  void lossText(const char*) override {}
  void noteText(const char*) override {}
  void lineText(const char*) override {}
};

// The comparison's working storage: large, in static storage.
struct ComparisonContext {
  SilentReporter silent;
  ReplayMessages messages;
  StreamSizes sizes;
  ComparisonPlan plan;
  StreamComparer comparer;
  StreamDigests digests;
  CompareTarget target;
  DigestJudge digestJudge;
  VerdictJudge verdictJudge;
  ReadAhead readAhead;
};

ComparisonContext context;

ComparisonResult resultOf(ExtractionResult read, const CompareTarget& target) {
  switch (read) {
    case ExtractionResult::kComplete:
      return target.differences() > 0 ? ComparisonResult::kDifferent : ComparisonResult::kSame;
    case ExtractionResult::kIncomplete:
      return ComparisonResult::kIncomplete;
    case ExtractionResult::kSignatureMismatch:
      return ComparisonResult::kSignatureMismatch;
    case ExtractionResult::kUnknownMethod:
      return ComparisonResult::kUnknownMethod;
    case ExtractionResult::kUnreadable:
      break;
  }
  return ComparisonResult::kUnreadable;
}

// The first pass: the plan, from the listing alone. False when it cannot
// serve (memory); `*stop` set when the archive itself ends the comparison.
bool planPass(std::FILE* archive, const PatternSet* excludes, ExtractionResult* stop) {
  context.plan.setUp(kShownBase, excludes);
  ArchivePass pass{nullptr, &context.plan, &context.messages, nullptr, kShownBase, &context.silent};
  ExtractionResult read = replayArchive(archive, pass);
  if (read == ExtractionResult::kSignatureMismatch || read == ExtractionResult::kUnknownMethod ||
      read == ExtractionResult::kUnreadable) {
    *stop = read;
    return false;
  }
  return !context.plan.outOfMemory();
}

}  // namespace

ComparisonResult compareArchive(std::FILE* archive, const char* directory,
                                const PatternSet* excludes, uint32_t readers, Reporter* reporter) {
  DirectoryStream* root = openDirectory(directory);
  if (!root) {
    reporter->loss("cannot open the directory %s: %s", directory, lastErrorText());
    return ComparisonResult::kDirectoryUnopened;
  }
  const FileIdentity archiveIdentity = identityOfStream(archive);
  ArchivePass pass{nullptr, &context.target, &context.messages, root, kShownBase, reporter};
  ExtractionResult read = ExtractionResult::kUnreadable;
  uint64_t mark;
  bool twice = markStream(archive, &mark);
  if (twice) {
    ExtractionResult stop = ExtractionResult::kComplete;
    twice = planPass(archive, excludes, &stop);
    if (stop != ExtractionResult::kComplete) {
      closeDirectory(root);
      return resultOf(stop, context.target);
    }
    // Read again from where it started, whichever way follows.
    if (!returnToMark(archive, mark)) {
      reporter->loss("cannot read the archive again: %s", lastErrorText());
      closeDirectory(root);
      return ComparisonResult::kIncomplete;
    }
  }
  if (twice) {
    const bool started = readers > 0 && context.readAhead.start(readers, FileIdentity{0, 0, false});
    context.comparer.setUp(&context.plan, directory, root, &context.sizes,
                           started ? &context.readAhead : nullptr, reporter);
    context.verdictJudge.setUp(&context.comparer);
    context.target.setUp(kShownBase, directory, root, excludes, archiveIdentity, &context.sizes,
                         &context.verdictJudge, &context.messages, reporter);
    pass.sink = &context.comparer;
    read = replayArchive(archive, pass);
    // The readers first: they may still hold files of the directories.
    if (started) context.readAhead.stop();
    context.comparer.release();
  } else {
    context.digests.setUp(&context.sizes, reporter);
    context.digestJudge.setUp(&context.digests);
    context.target.setUp(kShownBase, directory, root, excludes, archiveIdentity, &context.sizes,
                         &context.digestJudge, &context.messages, reporter);
    pass.sink = &context.digests;
    read = replayArchive(archive, pass);
  }
  closeDirectory(root);
  return resultOf(read, context.target);
}

}  // namespace vorn
