// The readers ahead of the scanner: every file comes back in the order it
// was queued, with what its open found and its first block, whatever the
// batches and however often either side has to sleep; the archive is
// opened and never read; a stop with files still queued ends cleanly.
#include "create/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/open_directory_test_util.h"

namespace vorn {
namespace {

ReadAhead ahead;  // large; never on a test's stack

class ReadAheadTest : public testing::OpenDirectoryTest {
 protected:
  void SetUp() override {
    OpenDirectoryTest::SetUp();
    shareForReading(root);
  }

  // File k holds `sizeOf(k)` bytes, each the low byte of k plus its
  // offset, so that a block from the wrong file or place shows.
  static size_t sizeOf(uint32_t k) {
    switch (k % 5) {
      case 0:
        return 0;
      case 1:
        return k * 37 % 3000;
      case 2:
        return kBlockSize;
      case 3:
        return kBlockSize + 1 + k;
      default:
        return 5;
    }
  }
  static std::string contentOf(uint32_t k) {
    std::string data(sizeOf(k), '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(k + i);
    return data;
  }

  void makeFiles(uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
      names.push_back("f" + std::to_string(k));
      ASSERT_TRUE(create(root, names.back().c_str(), contentOf(k)));
    }
  }

  // Takes the oldest file back and checks it against file `k` (missing:
  // never made); reads on past the first block as the scanner does.
  void takeAndCheck(uint32_t k, bool missing) {
    FileReading reading;
    ReadSlot* slot = ahead.takeFile(&reading);
    ASSERT_NE(slot, nullptr) << k;
    if (missing) {
      EXPECT_EQ(slot->file.result, InputOpen::kFailed) << k;
      EXPECT_NE(slot->openFailure, 0) << k;
      EXPECT_EQ(slot->blockCount, 0u) << k;
      EXPECT_EQ(reading.file, kNoFile) << k;
      ahead.finishFile();
      return;
    }
    ASSERT_EQ(slot->file.result, InputOpen::kOpened) << k;
    std::string data;
    for (uint32_t b = 0; b < slot->blockCount; ++b) {
      uint32_t bytes;
      const uint8_t* block = ahead.blockOf(slot, b, &bytes);
      EXPECT_TRUE(bytes == kBlockSize || b + 1 == slot->blockCount) << k;
      data.append(reinterpret_cast<const char*>(block), bytes);
    }
    EXPECT_EQ(reading.file == kNoFile, reading.ended) << k;
    static uint8_t block[kBlockSize];
    while (uint32_t n = readBlock(&reading, block, kBlockSize))
      data.append(reinterpret_cast<const char*>(block), n);
    EXPECT_FALSE(reading.changed || reading.failed) << k;
    if (reading.file != kNoFile) {
      EXPECT_EQ(closeFileHandle(reading.file), Outcome::kDone);
    }
    EXPECT_EQ(data, contentOf(k)) << k;
    ahead.finishFile();
  }

  std::vector<std::string> names;
};

TEST_F(ReadAheadTest, EveryFileComesBackInOrderWhateverTheBatches) {
  makeFiles(150);
  names.push_back("missing");  // queued after the others, never made
  for (uint32_t readers : {1u, 3u, 16u}) {
    ASSERT_TRUE(ahead.start(readers, FileIdentity{0, 0, false}));
    // Batches of every size up to the queue's bound, each taken back in
    // part before the next is queued, so that either side waits.
    uint32_t queued = 0;
    uint32_t taken = 0;
    for (uint32_t batch = 1; taken < names.size(); batch = batch % kReadAheadFiles + 1) {
      for (uint32_t k = 0; k < batch && queued < names.size() && ahead.canQueue(); ++k) {
        ahead.queueFile(root, names[queued].c_str());
        ++queued;
      }
      ahead.sendQueued();
      EXPECT_EQ(ahead.filesQueued(), queued - taken);
      for (uint32_t k = 0; k < (batch + 1) / 2 && taken < queued; ++k, ++taken)
        takeAndCheck(taken, names[taken] == "missing");
    }
    FileReading none;
    EXPECT_EQ(ahead.takeFile(&none), nullptr);
    ahead.stop();
  }
}

// One file in flight at a time has the whole pool: a file is read whole up
// to kMostBlocksAFile blocks and handed over open past that, after them.
TEST_F(ReadAheadTest, FilesAreReadWholeUpToTheirShareOfThePool) {
  struct Case {
    size_t size;
    uint32_t blocks;
    bool open;  // handed over open
  } cases[] = {
      {0, 0, false},
      {5, 1, false},
      {kBlockSize - 1, 1, false},
      {3 * kBlockSize + 7, 4, false},
      {(kMostBlocksAFile - 1) * kBlockSize + 1, kMostBlocksAFile, false},
      {kMostBlocksAFile * kBlockSize + 1, kMostBlocksAFile, true},
      {40 * kBlockSize, kMostBlocksAFile, true},
  };
  std::vector<std::string> contents;
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    names.push_back("w" + std::to_string(k));
    contents.emplace_back(cases[k].size, static_cast<char>('a' + k));
    ASSERT_TRUE(create(root, names.back().c_str(), contents.back()));
  }
  ASSERT_TRUE(ahead.start(2, FileIdentity{0, 0, false}));
  for (size_t k = 0; k < contents.size(); ++k) {
    ahead.queueFile(root, names[k].c_str());
    ahead.sendQueued();
    FileReading reading;
    ReadSlot* slot = ahead.takeFile(&reading);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->blockCount, cases[k].blocks) << cases[k].size;
    EXPECT_EQ(reading.file != kNoFile, cases[k].open) << cases[k].size;
    std::string data;
    for (uint32_t b = 0; b < slot->blockCount; ++b) {
      uint32_t bytes;
      const uint8_t* block = ahead.blockOf(slot, b, &bytes);
      data.append(reinterpret_cast<const char*>(block), bytes);
    }
    static uint8_t rest[kBlockSize];
    while (uint32_t n = readBlock(&reading, rest, kBlockSize))
      data.append(reinterpret_cast<const char*>(rest), n);
    if (reading.file != kNoFile) {
      EXPECT_EQ(closeFileHandle(reading.file), Outcome::kDone);
    }
    EXPECT_EQ(data, contents[k]) << cases[k].size;
    ahead.finishFile();
  }
  ahead.stop();
}

TEST_F(ReadAheadTest, TheArchiveIsOpenedAndNeverRead) {
  makeFiles(3);
  InputFile archive;
  FileHandle held = openFileIn(root, "f2", &archive);  // a full block: it would be read
  ASSERT_NE(held, kNoFile);
  ASSERT_TRUE(ahead.start(2, archive.identity));
  for (const std::string& name : names) ahead.queueFile(root, name.c_str());
  ahead.sendQueued();
  takeAndCheck(0, false);
  takeAndCheck(1, false);
  FileReading reading;
  ReadSlot* slot = ahead.takeFile(&reading);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->file.result, InputOpen::kOpened);
  EXPECT_TRUE(sameFile(slot->file.identity, archive.identity));
  EXPECT_EQ(slot->blockCount, 0u);
  EXPECT_EQ(reading.file, kNoFile);
  ahead.finishFile();
  ahead.stop();
  EXPECT_EQ(closeFileHandle(held), Outcome::kDone);
}

// Creation stopped early: the readers end, and the files they hold open
// for the scanner are closed (else the scratch directory could not go on
// Windows).
TEST_F(ReadAheadTest, AStopWithFilesStillQueuedEnds) {
  makeFiles(60);
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(ahead.start(4, FileIdentity{0, 0, false}));
    for (const std::string& name : names) ahead.queueFile(root, name.c_str());
    ahead.sendQueued();
    if (round % 2) takeAndCheck(0, false);
    ahead.stop();
  }
}

}  // namespace
}  // namespace vorn
