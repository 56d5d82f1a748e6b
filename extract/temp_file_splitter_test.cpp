/*
 * Runs the splitter over terminated streams built in memory and checks where each stream's bytes
 * end up: pool memory, the shared scratch file or a temporary file of its own. A payload is
 * encoded, driven through the splitter in chosen input cuts, then read back through the ledger's
 * entries and compared with the plain data. The splitter, ledger, pool and name table are globals
 * shared by the tests, so each run has to reset them before it starts.
 */
#include "extract/temp_file_splitter.h"

#include <gtest/gtest.h>

#include <string>

#include "coro/stage_driver_test_util.h"
#include "platform/scratch_dir_test_util.h"

namespace vorn {
namespace {

using testing::Bytes;
using testing::DriveOptions;

TempFileSplitter splitter;
StreamLedger ledger;
StreamPool pool;
TempFiles temps;

// Encodes one stream as the splitter expects it. Where the data holds 99 19 D3 followed by FE or
// FF, an FE goes in between, so 99 19 D3 FF becomes 99 19 D3 FE FF and can't be taken for the
// terminator. A data byte FE needs the same treatment, or it would read as the inserted one.
Bytes coded(const std::string& data) {
  Bytes out;
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(data[i]);
    // The look-back is on the plain data, not on `out`, so inserted bytes never count as part of a
    // match.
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

class Splitter : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    base = openDirectory(dir.c_str());
    ASSERT_NE(base, nullptr);
  }
  void TearDown() override {
    // The pool works through `temps`, which was set up with `base`, so it is released while the
    // directory is still open.
    pool.release();
    closeDirectory(base);
    ScratchDirTest::TearDown();
  }

  // Both `initCoroutine` and the pool's set-up must come before the stage is driven. The ledger
  // and pool keep their results afterwards for the checks, until the next call.
  void split(const Bytes& payload, const DriveOptions& options, PoolSettings settings) {
    ledger.reset();
    pool.release();
    temps.setUp(base);
    pool.setUp(settings, &temps);
    initCoroutine(&splitter);
    splitter.setUp(dir.c_str(), &ledger, &pool, &temps);
    testing::drive(&splitter, payload, options);
  }

  // Where stream k's bytes ended up.
  std::string dataOf(uint32_t k) {
    const StreamEntry* e = ledger.at(k);
    if (!e) return "<no stream>";
    if (e->place == StreamPlace::kPool)
      return std::string(reinterpret_cast<const char*>(pool.bytes + e->offsetOrTemp), e->size);
    if (e->place == StreamPlace::kSpill) {
      std::string data(e->size, '\0');
      // For a stream in the scratch file, `fileIndex` holds its offset there; for one in its own
      // file, the same field identifies that file to `isOurs`.
      size_t got = readFileAt(pool.spill, &data[0], e->size, e->fileIndex);
      return got == e->size || e->size == 0 ? data : "<unreadable>";
    }
    if (e->place != StreamPlace::kTempFile) return "<lost>";
    char name[kTempNameLength + 1];
    tempName(name, e->offsetOrTemp);
    return read(name);
  }

  DirectoryStream* base = nullptr;
};

// Besides plain text, these cover a stream with no bytes, one that contains the terminator and
// ends in its first three bytes, and one far larger than a share of 1000.
const std::vector<std::string> kFiles = {
    "hello", "", std::string("\x99\x19\xd3\xff\x99\x19\xd3", 7), std::string(200000, 'x'), "fifth"};

TEST_F(Splitter, EveryStreamKeepsItsDataInPoolOrFileInAnyCuts) {
  Bytes payload = payloadOf(kFiles);
  // Capacity, then share: everything pooled; nothing pooled but the empty stream; only the
  // 200000-byte stream sent to a file.
  const PoolSettings settings[] = {{1 << 20, 1 << 20}, {0, 0}, {100000, 1000}};
  for (const PoolSettings& s : settings) {
    for (const DriveOptions& options :
         {DriveOptions{}, DriveOptions{{1}}, DriveOptions{{3, 4, 5}}}) {
      clear();
      split(payload, options, s);
      ASSERT_EQ(ledger.count(), kFiles.size());
      for (uint32_t k = 0; k < kFiles.size(); ++k) {
        // Compared inside EXPECT_TRUE so that a failure doesn't print 200000 bytes.
        EXPECT_TRUE(dataOf(k) == kFiles[k]) << "stream " << k << " pool " << s.capacity;
        EXPECT_FALSE(ledger.at(k)->cut);
        // An empty stream never needs a file.
        bool small = kFiles[k].size() < s.share || kFiles[k].empty();
        EXPECT_EQ(ledger.at(k)->place, small ? StreamPlace::kPool : StreamPlace::kTempFile) << k;
      }
    }
  }
}

TEST_F(Splitter, AStreamOutgrowingItsShareTakesItsBytesToItsFile) {
  // The third stream outgrows its share and goes, with the bytes it had in
  // the pool, to the file named after its number; the fourth still finds
  // room where the third was.
  std::vector<std::string> files = {"aaaa", "bbbb", std::string(3000, 'c'), "dd"};
  split(payloadOf(files), DriveOptions{{7}}, PoolSettings{1000, 600});
  for (uint32_t k = 0; k < files.size(); ++k) EXPECT_EQ(dataOf(k), files[k]) << k;
  EXPECT_EQ(ledger.at(2)->place, StreamPlace::kTempFile);
  EXPECT_EQ(ledger.at(2)->offsetOrTemp, 2u);
  EXPECT_EQ(read("temp.00000002"), files[2]);
  EXPECT_EQ(ledger.at(3)->place, StreamPlace::kPool);
  // 4 + 4 + 2 bytes, for streams 0, 1 and 3.
  EXPECT_EQ(pool.used, 10u);  // the pooled part of stream 2 was given back
}

TEST_F(Splitter, StreamsPastTheMemoryGoToTheScratchFileInAnyCuts) {
  // 100 bytes of memory: the first stream fits there, the next ones are
  // appended to the scratch file (several staging blocks' worth), and the
  // one larger than its share moves on to a file of its own, taking along
  // what it had in the scratch file.
  std::vector<std::string> files = {std::string(60, 'a')};
  // Streams 1 to 40 have 3000 to 3039 bytes, and neighbours differ in letter and length, so a
  // wrong offset shows. Together they exceed the share of 100000, which limits each stream alone.
  for (int k = 0; k < 40; ++k)
    files.push_back(std::string(3000 + k, static_cast<char>('b' + k % 20)));
  files.push_back(std::string(150000, 'z'));
  files.push_back(std::string(80, 't'));  // more than the memory left: on to the scratch file
  for (const DriveOptions& options : {DriveOptions{}, DriveOptions{{1000}}, DriveOptions{{7}}}) {
    clear();
    split(payloadOf(files), options, PoolSettings{100, 100000});
    ASSERT_EQ(ledger.count(), files.size());
    EXPECT_EQ(ledger.at(0)->place, StreamPlace::kPool);
    for (uint32_t k = 1; k <= 40; ++k) EXPECT_EQ(ledger.at(k)->place, StreamPlace::kSpill) << k;
    EXPECT_EQ(ledger.at(41)->place, StreamPlace::kTempFile);
    EXPECT_EQ(ledger.at(42)->place, StreamPlace::kSpill);
    EXPECT_EQ(pool.used, 60u);
    for (uint32_t k = 0; k < files.size(); ++k) EXPECT_TRUE(dataOf(k) == files[k]) << k;
  }
}

TEST_F(Splitter, StreamCutByTheEndOfInputIsMarked) {
  Bytes payload = coded("whole");
  // The input stops halfway through a terminator; those two bytes then belong to the data.
  payload.insert(payload.end(), {'c', 'u', 't', 0x99, 0x19});
  for (const PoolSettings& s :
       {PoolSettings{1000, 1000}, PoolSettings{0, 1000}, PoolSettings{0, 0}}) {
    split(payload, {{2}}, s);
    EXPECT_EQ(ledger.count(), 2u);
    EXPECT_FALSE(ledger.at(0)->cut);
    EXPECT_TRUE(ledger.at(1)->cut);
    EXPECT_EQ(dataOf(1), std::string("cut\x99\x19"));
  }
}

TEST_F(Splitter, TakenNamesAreSkippedAndLeftAlone) {
  makeDir("temp.00000001");
  write("temp.00000002", "someone else's");
  split(payloadOf({"a", "b", "c"}), {}, PoolSettings{0, 0});
  EXPECT_EQ(ledger.count(), 3u);
  EXPECT_EQ(ledger.at(0)->offsetOrTemp, 0u);
  // Stream 1 would take number 1, but a directory holds it and a file holds 2. That pushes stream
  // 2 from 3 to 4.
  EXPECT_EQ(ledger.at(1)->offsetOrTemp, 3u);  // the first free name
  EXPECT_EQ(ledger.at(2)->offsetOrTemp, 4u);
  EXPECT_EQ(read("temp.00000002"), "someone else's");
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(dataOf(k), std::string(1, "abc"[k]));
  uint32_t owner = 0;
  // Once names are skipped, number and stream differ, so the owner has to be looked up: file 3
  // belongs to stream 1.
  EXPECT_TRUE(temps.ownerOf(3, &owner));
  EXPECT_EQ(owner, 1u);
  EXPECT_TRUE(temps.isOurs(3, ledger.at(1)->fileIndex));
  EXPECT_FALSE(temps.isOurs(2, ledger.at(1)->fileIndex));
}

// No byte means no stream, whereas one empty file would still bring its four terminator bytes and
// get an entry.
TEST_F(Splitter, EmptyPayloadMakesNoStream) {
  split(Bytes(), {}, PoolSettings{0, 0});
  EXPECT_EQ(ledger.count(), 0u);
  EXPECT_EQ(read("temp.00000000"), "<missing>");
}

}  // namespace
}  // namespace vorn
