#include "extract/staging/stream_splitter.h"

#include <gtest/gtest.h>

#include <string>

#include "coro/stage_driver_test_util.h"
#include "extract/staging/stream_store.h"
#include "extract/staging/stream_store_test_util.h"
#include "extract/staging/temp_name.h"
#include "report/reporter.h"

namespace vorn {
namespace {

using testing::Bytes;
using testing::DriveOptions;

StreamSplitter splitter;
StreamStore store;
ConsoleReporter reporter;

Bytes coded(const std::string& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(data[i]);
    if (i >= 3 && (c == 0xFE || c == 0xFF) && static_cast<uint8_t>(data[i - 3]) == 0x99 &&
        static_cast<uint8_t>(data[i - 2]) == 0x19 && static_cast<uint8_t>(data[i - 1]) == 0xD3)
      out.push_back(0xFE);
    out.push_back(c);
  }
  out.insert(out.end(), {0x99, 0x19, 0xD3, 0xFF});
  return out;
}

Bytes payloadOf(const std::vector<std::string>& files) {
  Bytes payload;
  for (const std::string& f : files) {
    Bytes c = coded(f);
    payload.insert(payload.end(), c.begin(), c.end());
  }
  return payload;
}

class Splitter : public testing::StoreTest {
 protected:
  Splitter() : StoreTest(&store) {}

  void split(const Bytes& payload, const DriveOptions& options, PoolSettings settings) {
    store.release();
    store.setUp(settings, base, dir.c_str(), &reporter);
    initCoroutine(&splitter);
    splitter.setUp(&store);
    testing::drive(&splitter, payload, options);
  }
};

const std::vector<std::string> kFiles = {
    "hello", "", std::string("\x99\x19\xd3\xff\x99\x19\xd3", 7), std::string(200000, 'x'), "fifth"};

TEST_F(Splitter, EveryStreamKeepsItsDataInPoolOrFileInAnyCuts) {
  Bytes payload = payloadOf(kFiles);
  const PoolSettings settings[] = {{1 << 20, 1 << 20, false}, {0, 0, false}, {100000, 1000, false}};
  for (const PoolSettings& s : settings) {
    for (const DriveOptions& options :
         {DriveOptions{}, DriveOptions{{1}}, DriveOptions{{3, 4, 5}}}) {
      clear();
      split(payload, options, s);
      ASSERT_EQ(store.count(), kFiles.size());
      for (uint32_t k = 0; k < kFiles.size(); ++k) {
        EXPECT_TRUE(dataOf(k) == kFiles[k]) << "stream " << k << " pool " << s.capacity;
        EXPECT_FALSE(store.locate(k).cut);
        // An empty stream never needs a file.
        bool small = kFiles[k].size() < s.share || kFiles[k].empty();
        EXPECT_EQ(store.locate(k).kind, small ? StreamData::kMemory : StreamData::kTempFile) << k;
      }
    }
  }
}

TEST_F(Splitter, AStreamOutgrowingItsShareTakesItsBytesToItsFile) {
  // The third stream outgrows its share and goes, with the bytes it had in
  // the pool, to the file named after its number; the fourth still finds
  // room where the third was.
  std::vector<std::string> files = {"aaaa", "bbbb", std::string(3000, 'c'), "dd"};
  split(payloadOf(files), DriveOptions{{7}}, PoolSettings{1000, 600, false});
  for (uint32_t k = 0; k < files.size(); ++k) EXPECT_EQ(dataOf(k), files[k]) << k;
  EXPECT_EQ(store.locate(2).kind, StreamData::kTempFile);
  EXPECT_EQ(store.locate(2).tempNumber, 2u);
  EXPECT_EQ(store.locate(3).kind, StreamData::kMemory);
  EXPECT_EQ(store.memoryInUse(), 10u);  // the pooled part of stream 2 was given back
}

TEST_F(Splitter, StreamsPastTheMemoryGoToTheScratchFileInAnyCuts) {
  // 100 bytes of memory: the first stream fits there, the next ones are
  // appended to the scratch file (several staging blocks' worth), and the
  // one larger than its share moves on to a file of its own, taking along
  // what it had in the scratch file.
  std::vector<std::string> files = {std::string(60, 'a')};
  for (int k = 0; k < 40; ++k)
    files.push_back(std::string(3000 + k, static_cast<char>('b' + k % 20)));
  files.push_back(std::string(150000, 'z'));
  files.push_back(std::string(80, 't'));  // more than the memory left: on to the scratch file
  for (const DriveOptions& options : {DriveOptions{}, DriveOptions{{1000}}, DriveOptions{{7}}}) {
    clear();
    split(payloadOf(files), options, PoolSettings{100, 100000, false});
    ASSERT_EQ(store.count(), files.size());
    EXPECT_EQ(store.locate(0).kind, StreamData::kMemory);
    for (uint32_t k = 1; k <= 40; ++k) EXPECT_EQ(store.locate(k).kind, StreamData::kScratch) << k;
    EXPECT_EQ(store.locate(41).kind, StreamData::kTempFile);
    EXPECT_EQ(store.locate(42).kind, StreamData::kScratch);
    EXPECT_EQ(store.memoryInUse(), 60u);
    for (uint32_t k = 0; k < files.size(); ++k) EXPECT_TRUE(dataOf(k) == files[k]) << k;
  }
}

TEST_F(Splitter, StreamCutByTheEndOfInputIsMarked) {
  Bytes payload = coded("whole");
  payload.insert(payload.end(), {'c', 'u', 't', 0x99, 0x19});
  for (const PoolSettings& s :
       {PoolSettings{1000, 1000, false}, PoolSettings{0, 1000, false}, PoolSettings{0, 0, false}}) {
    split(payload, {{2}}, s);
    EXPECT_EQ(store.count(), 2u);
    EXPECT_FALSE(store.locate(0).cut);
    EXPECT_TRUE(store.locate(1).cut);
    EXPECT_EQ(dataOf(1), std::string("cut\x99\x19"));
  }
}

TEST_F(Splitter, TakenNamesAreSkippedAndLeftAlone) {
  // Named at once, or nameless and named when kept: the same names.
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named files" : "nameless files");
    clear();
    makeDir("temp.00000001");
    write("temp.00000002", "someone else's");
    split(payloadOf({"a", "b", "c"}), {}, PoolSettings{0, 0, named});
    EXPECT_EQ(store.count(), 3u);
    if (store.locate(0).nameless) {
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(store.locate(k).tempNumber, k);
      EXPECT_EQ(read("temp.00000000"), "<missing>");
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(store.keep(k).fate, KeptData::kStays);
    }
    EXPECT_EQ(store.locate(0).tempNumber, 0u);
    EXPECT_EQ(store.locate(1).tempNumber, 3u);  // the first free name
    EXPECT_EQ(store.locate(2).tempNumber, 4u);
    EXPECT_EQ(read("temp.00000002"), "someone else's");
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(dataOf(k), std::string(1, "abc"[k]));
    uint32_t owner = 0;
    EXPECT_TRUE(store.temporaryFiles().ownerOf(3, &owner));
    EXPECT_EQ(owner, 1u);
    EXPECT_TRUE(store.temporaryFiles().isOurs(3, store.locate(1).fileIndex));
    EXPECT_FALSE(store.temporaryFiles().isOurs(2, store.locate(1).fileIndex));
  }
}

TEST_F(Splitter, EmptyPayloadMakesNoStream) {
  split(Bytes(), {}, PoolSettings{0, 0, false});
  EXPECT_EQ(store.count(), 0u);
  EXPECT_EQ(read("temp.00000000"), "<missing>");
}

}  // namespace
}  // namespace vorn
