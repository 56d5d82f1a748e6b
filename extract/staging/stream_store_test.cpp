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

#include "extract/staging/temp_name.h"
#include "platform/scratch_dir_test_util.h"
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

class Store : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    base = openDirectory(dir.c_str());
    ASSERT_NE(base, nullptr);
  }
  void TearDown() override {
    store.release();
    closeDirectory(base);
    ScratchDirTest::TearDown();
  }

  void start(PoolSettings settings) {
    store.release();
    heard.clear();
    store.setUp(settings, base, dir.c_str(), &heard);
  }

  // One stream, handed in as the splitter does: every space it is given
  // filled before it asks for the next; `cut` as the end of the data
  // section inside it.
  void add(const std::string& data, bool cut = false) {
    store.begin();
    size_t at = 0;
    for (;;) {
      SinkSpace space = store.space();
      size_t n = data.size() - at < space.size ? data.size() - at : space.size;
      std::memcpy(space.bytes, data.data() + at, n);
      store.append(static_cast<uint32_t>(n));
      at += n;
      if (n < space.size) break;
    }
    if (cut) store.markCut();
    store.end();
  }

  // The stream's bytes, from wherever they wait.
  std::string dataOf(uint32_t k) {
    StreamData data = store.locate(k);
    if (data.kind == StreamData::kTempFile) {
      char name[kTempNameLength + 1];
      tempName(name, data.tempNumber);
      return read(name);
    }
    if (data.kind != StreamData::kMemory && data.kind != StreamData::kScratch) return "<none>";
    CreateResult created;
    FileHandle probe = createFileIn(base, "probe", &created);
    if (probe == kNoFile) return "<no probe>";
    bool written = writeStreamData(data, probe) == Outcome::kDone;
    closeFileHandle(probe);
    std::string bytes = read("probe");
    removeIn(base, "probe");
    return written ? bytes : "<unreadable>";
  }

  DirectoryStream* base = nullptr;
};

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
       {1000, 400},
       {0, 100, 399, 400, 600, 300, 300, 200, 1},
       {M, M, M, T, T, M, S, M, S},
       999},
      // In the scratch file the share is looked at as each staging block
      // fills: a stream somewhat past it that ends in the block stays.
      {"no memory: the scratch file within the share",
       {0, 400},
       {0, 1, 399, 400, 70000, 399},
       {S, S, S, S, T, S},
       0},
      {"no share: a file for every stream with data", {0, 0}, {0, 1, 70000, 0}, {M, T, T, M}, 0},
      {"a stream that outgrows its share in the scratch file takes its bytes along",
       {10, 200000},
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
      add(data.back());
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
  start({1000, 400});
  add("pooled");                // 0
  add(bytesOf(500, 1));         // 1: its own file
  add("placed");                // 2: memory
  add(std::string());           // 3: empty
  write("temp.00000000", "x");  // the name stream 0 would prefer is taken
  store.finish();

  KeptData kept = store.keep(0);
  EXPECT_EQ(kept.fate, KeptData::kStays);
  EXPECT_EQ(kept.number, 2u) << "the first free name past every one this run made";
  EXPECT_EQ(read("temp.00000002"), "pooled");
  EXPECT_EQ(read("temp.00000000"), "x");
  EXPECT_EQ(store.locate(0).kind, T);
  // Kept again: the same file, nothing new made.
  kept = store.keep(0);
  EXPECT_EQ(kept.fate, KeptData::kStays);
  EXPECT_EQ(kept.number, 2u);

  kept = store.keep(1);
  EXPECT_EQ(kept.fate, KeptData::kStays);
  EXPECT_EQ(kept.number, 1u);

  store.settle(2, StreamPlace::kPlaced);
  EXPECT_EQ(store.locate(2).kind, StreamData::kSettled);
  EXPECT_EQ(store.keep(2).fate, KeptData::kLost) << "its record took it already";

  // An empty stream keeps no file: there is nothing to keep.
  EXPECT_EQ(store.keep(3).fate, KeptData::kEmpty);
  EXPECT_EQ(read("temp.00000003"), "<missing>");

  EXPECT_EQ(store.keep(9).fate, KeptData::kNoStream);
  EXPECT_TRUE(heard.losses.empty());
}

TEST_F(Store, ACutIsReportedWhereItsDataComesToRest) {
  start({1000, 400});
  add("in the pool", true);    // 0: the duty is handed on
  add(bytesOf(500, 2), true);  // 1: in its own file: reported at once
  store.finish();
  ASSERT_EQ(heard.losses.size(), 1u);
  EXPECT_EQ(heard.losses[0], dir + "/temp.00000001: the data section ends inside this file's data");
  StreamData pooled = store.locate(0);
  EXPECT_TRUE(pooled.cut);
  EXPECT_TRUE(pooled.cutToReport);
  EXPECT_TRUE(store.locate(1).cut);
  EXPECT_FALSE(store.locate(1).cutToReport);
  // Keeping it hands the duty to the keeper, once.
  KeptData kept = store.keep(0);
  EXPECT_TRUE(kept.cutToReport);
  EXPECT_FALSE(store.locate(0).cutToReport);
  EXPECT_FALSE(store.keep(0).cutToReport);
}

TEST_F(Store, ATopLevelEntryGetsTheNameOfATemporaryFileThatHoldsData) {
  start({0, 0});
  add("zero");  // 0: temp.00000000
  add("one");   // 1: temp.00000001
  add("two");   // 2: temp.00000002
  store.finish();
  KeptData kept = store.keep(2);
  ASSERT_EQ(kept.fate, KeptData::kStays);
  store.settle(2, StreamPlace::kKept);

  // Its own stream's file stays: its rename lands it there.
  ClearedWay way = store.makeWayFor("temp.00000000", 0);
  EXPECT_EQ(way.result, ClearedWay::kClear);
  EXPECT_EQ(store.locate(0).tempNumber, 0u);

  // Another stream's pending file moves aside, without a note.
  way = store.makeWayFor("temp.00000001", 0);
  EXPECT_EQ(way.result, ClearedWay::kClear);
  uint32_t moved = store.locate(1).tempNumber;
  EXPECT_NE(moved, 1u);
  EXPECT_EQ(read("temp.00000001"), "<missing>");
  EXPECT_EQ(dataOf(1), "one");

  // Kept data moves too, and the caller is told where (a message named it).
  const uint32_t directory = 0xFFFFFFFFu;  // an entry with no stream of its own
  way = store.makeWayFor("temp.00000002", directory);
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
