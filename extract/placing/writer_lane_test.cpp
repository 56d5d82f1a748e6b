// The writer lane: placings finished in the order they were handed over,
// whatever the writers' speed, with what is said meanwhile in its place;
// a placing left to the main thread holding its directory up; draining
// before data is kept; a text said while the output is full waits its
// turn rather than running the lane's work.
#include "extract/placing/writer_lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "platform/checks.h"
#include "platform/scratch_dir_test_util.h"
#include "platform/threads.h"
#include "report/recording_reporter_test_util.h"

namespace vorn {
namespace {

WriterLane lane;
testing::RecordingReporter console;
SiblingNames spareNames[kPendingDirectories];
MadeEntries spareMade[kPendingDirectories];
constexpr uint32_t kDirectories = 5;
MadeEntries made[kDirectories];
constexpr uint32_t kBase = kDirectories - 1;  // the directory that plays the base
DirectoryStream* dirs[kDirectories];

std::atomic<uint32_t> seed{1};

// Creates take a while of their own, different each time, so that the
// writers finish out of the order the placings were handed over; names
// starting with "blocked" cannot be created.
FileHandle slowCreate(DirectoryStream* dir, const char* name, CreateResult* result) {
  uint32_t spins = (seed.fetch_add(2654435761u) >> 20) % 40000;
  for (uint32_t k = 0; k < spins; ++k) spinPause();
  if (std::string(name).rfind("blocked", 0) == 0) {
    *result = CreateResult::kFailed;
    errno = EACCES;
    return kNoFile;
  }
  return createFileIn(dir, name, result);
}

// What the disk target would do: one line per finished file, the placing
// of pool data that found no way taken on here.
class Finisher final : public PlacingFinisher {
 public:
  Placed finish(const FileJob& job, const char* path, uint32_t directoryLength,
                const Placed& placed) override {
    EXPECT_EQ(std::string(path, directoryLength + 1 + job.nameLength),
              std::string(path, directoryLength) + "/" + job.name);
    finished.push_back(job.name);
    results.push_back(placed.result);
    lane.reporter()->line("done %s\n", job.name);
    Placed final = placed;
    if (placed.result == Placed::kCannotCreate) final.result = Placed::kPlaced;
    return final;
  }
  std::vector<std::string> finished;
  std::vector<Placed::Result> results;
} finisher;

DiskCalls calls;

class Lane : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    for (uint32_t k = 0; k < kDirectories; ++k) {
      std::string name = "d" + std::to_string(k);
      makeDir(name);
      paths[k] = at(name);
      dirs[k] = openDirectory(paths[k].c_str());
      ASSERT_NE(dirs[k], nullptr);
    }
    calls = systemDiskCalls();
    calls.createFileIn = &slowCreate;
    console.clear();
    finisher.finished.clear();
    finisher.results.clear();
  }
  void TearDown() override {
    lane.finish();
    for (uint32_t k = 0; k < kDirectories; ++k) {
      closeDirectory(dirs[k]);
      made[k].clear();
    }
    ScratchDirTest::TearDown();
  }

  void start(uint32_t writers) {
    lane.setUp(&console, &finisher, &calls, paths[kBase].c_str());
    if (writers > 0) {
      ASSERT_TRUE(lane.start(writers, spareNames, spareMade));
    }
  }

  // Hands over a placing of `name` (its own copy of the name, which stays
  // valid) in directory `k`.
  void place(uint32_t k, const std::string& name, PlacedBy by = PlacedBy::kWriter) {
    names.push_back(name);
    const char* kept = names.back().c_str();
    static const char kData[] = "data";
    FileJob job{};
    job.dir = dirs[k];
    job.made = &made[k];
    job.name = kept;
    job.madeName = kept;
    job.data.kind = StreamData::kMemory;
    job.data.bytes = reinterpret_cast<const uint8_t*>(kData);
    job.data.size = 4;
    job.stream = static_cast<uint32_t>(names.size());
    job.type = 'F';
    job.nameLength = static_cast<uint32_t>(name.size());
    std::string path = paths[k] + "/" + name;
    lane.place(job, path.c_str(), static_cast<uint32_t>(paths[k].size()), by);
  }

  std::string paths[kDirectories];
  std::vector<std::string> names;

 public:
  Lane() { names.reserve(4096); }
};

TEST_F(Lane, PlacingsFinishInTheirOrderWithWhatIsSaidMeanwhileInItsPlace) {
  for (uint32_t writers : {0u, 1u, 4u}) {
    SCOPED_TRACE(writers);
    clear();
    for (uint32_t k = 0; k < kDirectories; ++k) makeDir("d" + std::to_string(k));
    for (uint32_t k = 0; k < kDirectories; ++k) {
      closeDirectory(dirs[k]);
      dirs[k] = openDirectory(paths[k].c_str());
      made[k].clear();
    }
    console.clear();
    finisher.finished.clear();
    names.clear();
    start(writers);
    std::vector<std::string> expected;
    std::mt19937 pick(writers);
    for (uint32_t n = 0; n < 300; ++n) {
      lane.catchUp();
      std::string name = "f" + std::to_string(n);
      uint32_t k = pick() % kDirectories;
      place(k, name, k == kBase ? PlacedBy::kHere : PlacedBy::kWriter);
      expected.push_back("done " + name + "\n");
      if (n % 17 == 0) {
        lane.reporter()->line("between %u\n", n);
        expected.push_back("between " + std::to_string(n) + "\n");
      }
    }
    lane.drain();
    EXPECT_EQ(console.lines, expected);
    EXPECT_EQ(finisher.finished.size(), 300u);
    lane.finish();
  }
}

TEST_F(Lane, APlacingLeftToTheMainThreadIsFinishedThereAndHoldsItsDirectoryUp) {
  start(4);
  place(0, "blocked");
  place(0, "after");
  place(1, "other");
  lane.drain();
  EXPECT_EQ(finisher.finished, (std::vector<std::string>{"blocked", "after", "other"}));
  EXPECT_EQ(finisher.results,
            (std::vector<Placed::Result>{Placed::kCannotCreate, Placed::kPlaced, Placed::kPlaced}));
  EXPECT_EQ(read("d0/after"), "data");
  EXPECT_EQ(console.lines,
            (std::vector<std::string>{"done blocked\n", "done after\n", "done other\n"}));
}

TEST_F(Lane, AwaitingADirectoryLeavesNothingInFlightThere) {
  start(4);
  place(1, "first");
  place(0, "a");
  place(0, "b");
  lane.awaitDirectory(dirs[0]);
  // Nothing of d0 is in flight: both are on disk, and the main thread may
  // touch its set; they are finished in their turn all the same.
  EXPECT_EQ(read("d0/a"), "data");
  EXPECT_EQ(read("d0/b"), "data");
  lane.drain();
  EXPECT_EQ(finisher.finished, (std::vector<std::string>{"first", "a", "b"}));
}

TEST_F(Lane, PlacedHereAtOnceAndFinishedInItsTurn) {
  start(4);
  place(2, "x");
  place(2, "y");
  place(kBase, "top", PlacedBy::kHere);
  EXPECT_EQ(read("d4/top"), "data") << "placed before place returns";
  place(2, "z", PlacedBy::kHereNow);
  EXPECT_EQ(finisher.finished, (std::vector<std::string>{"x", "y", "top", "z"}))
      << "a name that is not kept is finished at once, after everything before it";
  place(2, "later");
  place(kBase, "blocked-top", PlacedBy::kHere);
  EXPECT_EQ(finisher.finished.size(), 6u) << "one that keeps data waits for nothing";
  EXPECT_EQ(finisher.finished.back(), "blocked-top");
  EXPECT_EQ(finisher.results.back(), Placed::kCannotCreate);
}

TEST_F(Lane, TextsSaidWhileTheOutputIsFullWaitTheirTurn) {
  start(2);
  // A placing that is slow to finish holds everything behind it; what is
  // said meanwhile, far more than the output holds, spills and still
  // comes out after it and in order.
  place(3, "slow");
  std::vector<std::string> expected = {"done slow\n"};
  std::string longText(60000, 'x');
  for (uint32_t n = 0; n < 40; ++n) {
    lane.reporter()->loss("%u %s", n, longText.c_str());
    lane.reporter()->line("line %u\n", n);
    expected.push_back("line " + std::to_string(n) + "\n");
  }
  lane.drain();
  EXPECT_EQ(console.lines, expected);
  ASSERT_EQ(console.losses.size(), 40u);
  for (uint32_t n = 0; n < 40; ++n)
    EXPECT_EQ(console.losses[n].substr(0, console.losses[n].find(' ')), std::to_string(n));
}

uint64_t fakeRoom;
bool fakeRoomIn(DirectoryStream*, uint64_t* bytes, uint64_t* files) {
  *bytes = fakeRoom;
  *files = 1000000;
  return true;
}

// Short of room on the disk, files go one after another here, finished as
// they are placed: which of them fit is then what one thread would give.
TEST_F(Lane, ShortOfRoomTheFilesAreFinishedOneAfterAnother) {
  calls.roomIn = &fakeRoomIn;
  fakeRoom = uint64_t{1} << 30;
  start(4);
  place(0, "plenty");
  EXPECT_TRUE(finisher.finished.empty()) << "handed to a writer, finished in its turn";
  lane.finish();
  finisher.finished.clear();
  // Less room than the margin the writers need beside them.
  fakeRoom = uint64_t{8} << 20;
  start(4);
  place(1, "short");
  EXPECT_EQ(finisher.finished, std::vector<std::string>{"short"})
      << "placed here and finished before place returned";
  fakeRoom = uint64_t{1} << 30;
  place(2, "after");
  EXPECT_EQ(finisher.finished.size(), 2u) << "once short, the rest stay here";
}

// The main thread may touch a directory's set only once nothing there is
// in flight: the checking builds stop a run that breaks the rule.
TEST_F(Lane, TouchingASetLentToTheWritersStopsACheckingBuild) {
  if (!kChecking) GTEST_SKIP() << "checks compile to nothing in this build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        start(2);
        place(0, "lent");
        made[0].addFile(FileIdentity{0, 0, false}, "touched");
      },
      "check failed: .*used by a thread that does not own it");
  start(2);
  place(0, "lent");
  // The directories made there stay the main thread's.
  made[0].addDirectory(FileIdentity{0, 0, false}, "sub");
  lane.awaitDirectory(dirs[0]);
  made[0].addFile(FileIdentity{0, 0, false}, "after");  // taken back: allowed
}

ScratchFile scratch;
TempFiles scratchTemps;
std::atomic<bool> gateOpen{false};
std::atomic<uint32_t> othersMade{0};
uint32_t madeWhileShut = 0;

// "gate" is made once the gate opens; the other names are counted.
FileHandle gatedCreate(DirectoryStream* dir, const char* name, CreateResult* result) {
  if (std::string(name) == "gate")
    while (!gateOpen.load()) spinPause();
  else
    ++othersMade;
  return createFileIn(dir, name, result);
}

// After a good while, time enough for the writers to make every file
// they were handed.
void openGateLater(void*) {
  for (uint32_t spin = 0; spin < 300u * 1000u * 100u; ++spin) spinPause();
  madeWhileShut = othersMade.load();
  gateOpen.store(true);
}

TEST_F(Lane, ScratchDataInFlightIsBounded) {
  // Pieces of the scratch file smaller than one of its blocks: each holds
  // all of its bytes until it is finished.
  scratchTemps.setUp(dirs[kBase], 0, nullptr);
  scratch.setUp(&scratchTemps, paths[kBase].c_str(), &console, false);
  ASSERT_TRUE(scratch.ready());
  const uint32_t size = scratch.holeSize() / 2;
  std::vector<std::string> bytes;
  for (uint32_t n = 0; n < 12; ++n) {
    bytes.push_back(std::string(size, static_cast<char>('a' + n)));
    ASSERT_TRUE(scratch.append(reinterpret_cast<const uint8_t*>(bytes.back().data()), size));
  }
  scratch.finish();
  calls.createFileIn = &gatedCreate;
  gateOpen.store(false);
  othersMade.store(0);
  start(4);
  lane.limitScratchInFlight(3 * size);
  Thread opener;
  ASSERT_EQ(startThread(&opener, &openGateLater, nullptr), Outcome::kDone);
  for (uint32_t n = 0; n < 12; ++n) {
    std::string name = n == 0 ? "gate" : "s" + std::to_string(n);
    names.push_back(name);
    FileJob job{};
    job.dir = dirs[n % 3];
    job.made = &made[n % 3];
    job.name = job.madeName = names.back().c_str();
    job.data.kind = StreamData::kScratch;
    job.data.scratch = &scratch;
    job.data.scratchOffset = uint64_t{n} * size;
    job.data.size = size;
    job.stream = n;
    job.type = 'F';
    job.nameLength = static_cast<uint32_t>(name.size());
    std::string path = paths[n % 3] + "/" + name;
    lane.place(job, path.c_str(), static_cast<uint32_t>(paths[n % 3].size()), PlacedBy::kWriter);
  }
  lane.drain();
  joinThread(&opener);
  // The first one and two more fill the bound; the rest wait for it.
  EXPECT_LE(madeWhileShut, 2u);
  EXPECT_EQ(finisher.finished.size(), 12u);
  for (uint32_t n = 0; n < 12; ++n)
    EXPECT_EQ(read("d" + std::to_string(n % 3) + "/" + names[n]), bytes[n]) << names[n];
  lane.finish();
  scratch.release();
}

// A directory that folds ASCII case, as vfat does but with identities that
// can be trusted: every name is taken in lower case. "gate" waits for the
// gate as above.
std::string folded(const char* name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
FileHandle foldingCreate(DirectoryStream* dir, const char* name, CreateResult* result) {
  return gatedCreate(dir, folded(name).c_str(), result);
}
FileIdentity foldingIdentity(DirectoryStream* dir, const char* name) {
  return identityIn(dir, folded(name).c_str());
}
PathType foldingType(DirectoryStream* dir, const char* name, LinkRule rule) {
  return typeIn(dir, folded(name).c_str(), rule);
}
Outcome foldingRemove(DirectoryStream* dir, const char* name) {
  return removeIn(dir, folded(name).c_str());
}

// What the disk target does before it makes a subdirectory beside the
// placings in flight in its parent: it waits for them only where the name
// may reach one of theirs. A file queued after a directory made there
// meets it in the set, which the main thread added to while the files were
// lent.
TEST_F(Lane, ADirectoryIsMadeBesideThePlacingsInFlightUnlessItsNameMayReachOne) {
  calls.createFileIn = &foldingCreate;
  calls.identityIn = &foldingIdentity;
  calls.typeIn = &foldingType;
  calls.removeIn = &foldingRemove;
  gateOpen.store(false);
  start(2);
  Thread opener;
  ASSERT_EQ(startThread(&opener, &openGateLater, nullptr), Outcome::kDone);
  place(0, "gate");
  place(0, "Sub");
  // Another name: made while "gate" still waits.
  lane.awaitReaching(dirs[0], "Docs");
  bool shutWhenMade = !gateOpen.load();
  ASSERT_EQ(makeDirectoryIn(dirs[0], "docs"), MakeResult::kMade);
  OpenResult opened;
  DirectoryStream* docs = openDirectoryIn(dirs[0], "docs", LinkRule::kRefuse, &opened);
  ASSERT_NE(docs, nullptr);
  made[0].addDirectory(identityOfDirectory(docs), "Docs");
  closeDirectory(docs);
  // "sub" reaches "Sub": made only once "Sub" is, which then stands there.
  lane.awaitReaching(dirs[0], "sub");
  EXPECT_TRUE(gateOpen.load());
  EXPECT_EQ(foldingType(dirs[0], "sub", LinkRule::kRefuse), PathType::kRegularFile);
  place(0, "DOCS");
  lane.drain();
  joinThread(&opener);
  EXPECT_TRUE(shutWhenMade) << "a name that reaches nothing in flight waits for nothing";
  EXPECT_EQ(finisher.finished, (std::vector<std::string>{"gate", "Sub", "DOCS"}));
  EXPECT_EQ(finisher.results, (std::vector<Placed::Result>{Placed::kPlaced, Placed::kPlaced,
                                                           Placed::kMadeByThisRun}));
}

}  // namespace
}  // namespace vorn
