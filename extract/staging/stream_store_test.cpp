// The stream store: where each stream lands for a given pool (memory, the
// scratch file, a temporary file of its own) and that its bytes come back
// whole from there; then what the listing phase asks of it: keeping data
// in a temporary file, settling, the duty to report a cut, and clearing
// the way for a top-level entry.
#include "extract/staging/stream_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extract/staging/stream_store_test_util.h"
#include "extract/staging/temp_name.h"
#include "report/recording_reporter_test_util.h"

namespace vorn {
namespace {

StreamStore store;
testing::RecordingReporter heard;

std::string bytesOf(uint32_t size, uint32_t seed) {
  std::string data(size, '\0');
  for (uint32_t k = 0; k < size; ++k) data[k] = static_cast<char>('a' + (seed * 7 + k) % 26);
  return data;
}

class Store : public testing::StoreTest {
 protected:
  Store() : StoreTest(&store) {}

  void start(PoolSettings settings) {
    store.release();
    heard.clear();
    store.setUp(settings, base, dir.c_str(), &heard);
  }

  void makeWayForEntries();
};

// A top-level entry with no stream of its own: a directory.
constexpr uint32_t kNoStreamOfItsOwn = 0xFFFFFFFFu;
constexpr StreamData::Kind M = StreamData::kMemory;
constexpr StreamData::Kind S = StreamData::kScratch;
constexpr StreamData::Kind T = StreamData::kTempFile;

TEST_F(Store, EachStreamLandsWhereThePoolSaysAndComesBackWhole) {
  struct Case {
    const char* what;
    PoolSettings pool;
    std::vector<uint32_t> sizes;
    std::vector<StreamData::Kind> kinds;
    uint32_t memoryInUse;
  };
  const Case cases[] = {
      // A stream of its share or more gets a file of its own; what
      // outgrows the room left in memory goes on to the scratch file while
      // it is within its share (one that fills the room exactly, too: the
      // store sees its end only after asking for more room).
      {"memory, then the scratch file",
       {1000, 400, false},
       {0, 100, 399, 400, 600, 300, 300, 200, 1},
       {M, M, M, T, T, M, S, M, S},
       999},
      // In the scratch file the share is looked at as each staging block
      // fills: a stream somewhat past it that ends in the block stays.
      {"no memory: the scratch file within the share",
       {0, 400, false},
       {0, 1, 399, 400, 70000, 399},
       {S, S, S, S, T, S},
       0},
      {"no share: a file for every stream with data",
       {0, 0, false},
       {0, 1, 70000, 0},
       {M, T, T, M},
       0},
      {"a stream that outgrows its share in the scratch file takes its bytes along",
       {10, 200000, false},
       {5, 150000, 300000, 6},
       {M, S, T, S},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    start(c.pool);
    std::vector<std::string> data;
    for (uint32_t k = 0; k < c.sizes.size(); ++k) {
      data.push_back(bytesOf(c.sizes[k], k));
      addStream(data.back());
    }
    store.finish();
    ASSERT_EQ(store.count(), c.sizes.size());
    for (uint32_t k = 0; k < c.sizes.size(); ++k) {
      StreamData found = store.locate(k);
      EXPECT_EQ(found.kind, c.kinds[k]) << "stream " << k;
      EXPECT_FALSE(found.cut) << k;
      EXPECT_EQ(found.empty(), c.sizes[k] == 0) << k;
      if (found.kind == T) {
        EXPECT_EQ(found.tempNumber, k) << "named after its own number";
      }
      EXPECT_TRUE(dataOf(k) == data[k]) << "stream " << k;
    }
    EXPECT_EQ(store.memoryInUse(), c.memoryInUse);
    EXPECT_TRUE(heard.losses.empty());
    EXPECT_EQ(store.locate(static_cast<uint32_t>(c.sizes.size())).kind, StreamData::kNoStream);
  }
}

TEST_F(Store, KeepingGivesPoolDataAFileOfItsOwnOnceAndSettlingEndsIt) {
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named files" : "nameless files");
    clear();
    start({1000, 400, named});
    addStream("pooled");          // 0
    addStream(bytesOf(500, 1));   // 1: its own file
    addStream("placed");          // 2: memory
    addStream(std::string());     // 3: empty
    write("temp.00000000", "x");  // the name stream 0 would prefer is taken
    store.finish();
    // Stream 1's file has its name from the start, or only when kept.
    bool nameless = store.locate(1).nameless;

    KeptData kept = store.keep(0);
    const uint32_t firstFree = nameless ? 1u : 2u;
    EXPECT_EQ(kept.fate, KeptData::kStays);
    EXPECT_EQ(kept.number, firstFree) << "the first free name past every one this run made";
    EXPECT_EQ(read("temp.0000000" + std::to_string(firstFree)), "pooled");
    EXPECT_EQ(read("temp.00000000"), "x");
    EXPECT_EQ(store.locate(0).kind, T);
    // Kept again: the same file, nothing new made.
    kept = store.keep(0);
    EXPECT_EQ(kept.fate, KeptData::kStays);
    EXPECT_EQ(kept.number, firstFree);

    kept = store.keep(1);
    EXPECT_EQ(kept.fate, KeptData::kStays);
    EXPECT_EQ(kept.number, nameless ? 2u : 1u);
    EXPECT_EQ(dataOf(1), bytesOf(500, 1));

    store.settle(2, StreamPlace::kPlaced);
    EXPECT_EQ(store.locate(2).kind, StreamData::kSettled);
    EXPECT_EQ(store.keep(2).fate, KeptData::kLost) << "its record took it already";

    // An empty stream keeps no file: there is nothing to keep.
    EXPECT_EQ(store.keep(3).fate, KeptData::kEmpty);
    EXPECT_EQ(read("temp.00000003"), "<missing>");

    EXPECT_EQ(store.keep(9).fate, KeptData::kNoStream);
    EXPECT_TRUE(heard.losses.empty());
  }
}

TEST_F(Store, ACutIsReportedWhereItsDataComesToRest) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named files" : "nameless files");
    clear();
    start({1000, 400, named});
    addStream("in the pool", true);    // 0
    addStream(bytesOf(500, 2), true);  // 1: in its own file, which may move on
    addStream(bytesOf(500, 3), true);  // 2: in its own file too
    store.finish();
    // Where the data comes to rest is not known yet: the duty is handed on.
    EXPECT_TRUE(heard.losses.empty());
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_TRUE(store.locate(k).cut) << k;
      EXPECT_TRUE(store.locate(k).cutToReport) << k;
    }
    // Keeping it hands the duty to the keeper, once.
    for (uint32_t k : {0u, 1u}) {
      KeptData kept = store.keep(k);
      EXPECT_EQ(kept.fate, KeptData::kStays) << k;
      EXPECT_TRUE(kept.cutToReport) << k;
      EXPECT_FALSE(store.locate(k).cutToReport) << k;
      EXPECT_FALSE(store.keep(k).cutToReport) << k;
    }
    EXPECT_EQ(read("temp.00000001"), bytesOf(500, 2));
    // Settled where its record put it, it has nothing more to say.
    store.settle(2, StreamPlace::kPlaced);
    EXPECT_FALSE(store.locate(2).cutToReport);
    EXPECT_TRUE(heard.losses.empty());
  }
}

TEST_F(Store, PendingFilesHaveNoNameUntilTheyAreKeptWhereTheSystemMakesNameless) {
  start({0, 0, false});
  addStream("zero");  // 0
  addStream("one");   // 1
  store.finish();
  StreamData pending = store.locate(0);
  ASSERT_EQ(pending.kind, T);
  if (!pending.nameless) GTEST_SKIP() << "no nameless files on this file system";
  EXPECT_EQ(store.temporaryFiles().namelessOpen(), 2u);
  EXPECT_EQ(read("temp.00000000"), "<missing>");
  EXPECT_EQ(read("temp.00000001"), "<missing>");
  // The name that stream 1 would take is taken: kept, it gets the next.
  write("temp.00000001", "taken");
  KeptData kept = store.keep(1);
  ASSERT_EQ(kept.fate, KeptData::kStays);
  EXPECT_EQ(kept.number, 2u);
  EXPECT_EQ(read("temp.00000002"), "one");
  EXPECT_EQ(read("temp.00000001"), "taken");
  StreamData named = store.locate(1);
  EXPECT_FALSE(named.nameless);
  EXPECT_EQ(named.tempNumber, 2u);
  EXPECT_EQ(store.temporaryFiles().namelessOpen(), 1u);
  store.settle(1, StreamPlace::kKept);
  // Placed, its descriptor is closed and nothing of it stays in the base.
  store.settle(0, StreamPlace::kPlaced);
  EXPECT_EQ(store.temporaryFiles().namelessOpen(), 0u);
  EXPECT_EQ(read("temp.00000000"), "<missing>");
  EXPECT_TRUE(heard.losses.empty());
}

TEST_F(Store, PastTheBoundOfOpenFilesPendingFilesGetNames) {
  InterruptCleanup cleanup;
  cleanup.setUp(base);
  TempFiles temps;
  temps.setUp(base, 2, &cleanup);
  PendingFile files[3];
  FileHandle handles[3];
  for (uint32_t k = 0; k < 3; ++k) {
    handles[k] = temps.createPending(k, &files[k]);
    ASSERT_NE(handles[k], kNoFile) << k;
  }
  if (files[0].nameless == kNamed) {
    temps.closeAll();
    for (FileHandle h : handles) closeFileHandle(h);
    GTEST_SKIP() << "no nameless files on this file system";
  }
  EXPECT_NE(files[1].nameless, kNamed);
  EXPECT_EQ(files[2].nameless, kNamed);
  EXPECT_EQ(files[2].number, 2u);
  EXPECT_TRUE(cleanup.isPending(2));
  EXPECT_FALSE(cleanup.isPending(0));
  closeFileHandle(handles[2]);
  // One closed, the next may be nameless again.
  temps.closeNameless(files[0].nameless);
  PendingFile again;
  FileHandle h = temps.createPending(3, &again);
  EXPECT_NE(again.nameless, kNamed);
  temps.closeAll();
  (void)h;
}

TEST_F(Store, AnInterruptRemovesNamedPendingFilesAndNothingKept) {
  start({0, 0, true});
  addStream("zero");   // 0: placed, its file moved away
  addStream("one");    // 1: kept for a refused entry
  addStream("two");    // 2: pending
  addStream("three");  // 3: pending, moved aside for a top-level entry
  addStream(std::string());
  store.finish();
  for (uint32_t k = 0; k < 4; ++k) {
    ASSERT_FALSE(store.locate(k).nameless) << k;
    ASSERT_EQ(store.locate(k).tempNumber, k);
  }
  ASSERT_EQ(renameIn(base, "temp.00000000", base, "placed", RenameRule::kReplace), Outcome::kDone);
  store.interrupts().filePlaced();  // as its placing says
  store.settle(0, StreamPlace::kPlaced);
  ASSERT_EQ(store.keep(1).fate, KeptData::kStays);
  store.settle(1, StreamPlace::kKept);
  ASSERT_EQ(store.makeWayFor("temp.00000003", kNoStreamOfItsOwn).result, ClearedWay::kClear);
  uint32_t moved = store.locate(3).tempNumber;
  ASSERT_NE(moved, 3u);
  // Another program's file at the name stream 0 left: not ours, it stays.
  write("temp.00000000", "another program's");

  InterruptCleanup& cleanup = store.interrupts();
  EXPECT_EQ(cleanup.removeFiles(), 2u);
  char name[kTempNameLength + 1];
  tempName(name, moved);
  EXPECT_EQ(read(name), "<missing>");
  EXPECT_EQ(read("temp.00000002"), "<missing>");
  EXPECT_EQ(read("temp.00000001"), "one");
  EXPECT_EQ(read("temp.00000000"), "another program's");
  EXPECT_EQ(read("placed"), "zero");
  char text[128];
  cleanup.message(text, sizeof text);
  EXPECT_STREQ(text, "interrupted: 4 files read from the archive were not extracted");
}

TEST_F(Store, ATopLevelEntryGetsTheNameOfATemporaryFileThatHoldsData) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named files" : "nameless files");
    clear();
    start({0, 0, named});
    makeWayForEntries();
  }
}

// Streams "zero", "one" and "two" in files of their own, named at once or
// nameless, as the store was set up.
void Store::makeWayForEntries() {
  addStream("zero");  // 0: temp.00000000, or nameless
  addStream("one");   // 1: temp.00000001, or nameless
  addStream("two");   // 2: temp.00000002, or nameless
  store.finish();
  const bool named = !store.locate(1).nameless;
  KeptData kept = store.keep(2);
  ASSERT_EQ(kept.fate, KeptData::kStays);
  ASSERT_EQ(kept.number, 2u);
  store.settle(2, StreamPlace::kKept);

  // Its own stream's file stays: its rename lands it there.
  ClearedWay way = store.makeWayFor("temp.00000000", 0);
  EXPECT_EQ(way.result, ClearedWay::kClear);
  EXPECT_EQ(store.locate(0).tempNumber, 0u);

  // Another stream's pending file moves aside, without a note; a nameless
  // one stands at no name and stays as it is.
  way = store.makeWayFor("temp.00000001", 0);
  EXPECT_EQ(way.result, ClearedWay::kClear);
  uint32_t moved = store.locate(1).tempNumber;
  EXPECT_EQ(moved != 1u, named);
  EXPECT_EQ(read("temp.00000001"), "<missing>");
  EXPECT_EQ(dataOf(1), "one");

  // Where names are not folded, another spelling reaches nothing of ours.
  if (store.nameFolding() == NameFolding::kExact) {
    EXPECT_EQ(store.makeWayFor("TEMP.00000002", kNoStreamOfItsOwn).result, ClearedWay::kClear);
    EXPECT_EQ(store.makeWayFor("temp.00000002.", kNoStreamOfItsOwn).result, ClearedWay::kClear);
    EXPECT_EQ(read("temp.00000002"), "two");
  }

  // Kept data moves too, and the caller is told where (a message named it).
  way = store.makeWayFor("temp.00000002", kNoStreamOfItsOwn);
  EXPECT_EQ(way.result, ClearedWay::kMovedKept);
  EXPECT_EQ(way.from, 2u);
  EXPECT_NE(way.to, 2u);
  EXPECT_NE(way.to, moved);
  char name[kTempNameLength + 1];
  tempName(name, way.to);
  EXPECT_EQ(read(name), "two");

  // A name of no file of ours: nothing to do.
  EXPECT_EQ(store.makeWayFor("temp.0000000F", 0).result, ClearedWay::kClear);
  EXPECT_TRUE(heard.losses.empty());
}

}  // namespace
}  // namespace vorn
