// The scratch file: what is appended comes back whole from its offsets; a
// stream that moves off leaves its place to the next; discarded ranges
// give their room back in whole blocks, a block once every byte in it is
// discarded, and no byte still wanted is ever touched.
#include "extract/staging/scratch_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/open_directory_test_util.h"
#include "platform/path_calls_test_util.h"
#include "report/recording_reporter_test_util.h"

namespace vorn {
namespace {

ScratchFile scratch;
TempFiles temps;
testing::RecordingReporter heard;

struct Piece {
  uint64_t offset;
  std::string bytes;
};

class Scratch : public testing::OpenDirectoryTest {
 protected:
  void SetUp() override {
    OpenDirectoryTest::SetUp();
    temps.setUp(root);
    heard.clear();
    scratch.setUp(&temps, dir.c_str(), &heard, false);
    ASSERT_TRUE(scratch.ready()) << lastErrorText();
    unit = scratch.holeSize();
  }
  void TearDown() override {
    scratch.release();
    OpenDirectoryTest::TearDown();
  }

  Piece add(uint64_t size, uint32_t seed) {
    Piece piece{scratch.end(), std::string(size, '\0')};
    std::mt19937 random(seed);
    for (char& c : piece.bytes) c = static_cast<char>(1 + random() % 255);
    EXPECT_TRUE(scratch.append(reinterpret_cast<const uint8_t*>(piece.bytes.data()),
                               static_cast<uint32_t>(size)));
    return piece;
  }

  // The piece's bytes as the scratch file gives them now.
  std::string readBack(const Piece& piece) {
    CreateResult created;
    FileHandle file = createFileIn(root, "probe", &created);
    EXPECT_NE(file, kNoFile);
    SparseWriter writer;
    writer.start(file);
    bool copied = scratch.copyTo(piece.offset, static_cast<uint32_t>(piece.bytes.size()),
                                 &writer) == Outcome::kDone &&
                  writer.finish() == Outcome::kDone;
    closeFileHandle(file);
    std::string bytes = contents(root, "probe");
    removeIn(root, "probe");
    return copied ? bytes : "<unreadable>";
  }

  // The scratch file's blocks that hold no data (none where the system
  // does not tell).
  std::set<uint64_t> holes() {
    std::vector<ByteRange> ranges;
    if (!dataRangesOfFile(scratch.handle(), &ranges)) return {};
    std::set<uint64_t> out;
    for (uint64_t block = 0; (block + 1) * unit <= scratch.end(); ++block) out.insert(block);
    for (const ByteRange& r : ranges)
      for (uint64_t block = r.offset / unit; block * unit < r.offset + r.length; ++block)
        out.erase(block);
    return out;
  }

  // Whole blocks of the file that hold discarded bytes only.
  std::set<uint64_t> blocksOnlyIn(const std::vector<Piece>& pieces, const std::vector<bool>& gone) {
    std::set<uint64_t> out;
    for (uint64_t block = 0; (block + 1) * unit <= scratch.end(); ++block) {
      bool wanted = false;
      for (size_t k = 0; k < pieces.size() && !wanted; ++k) {
        uint64_t from = pieces[k].offset;
        uint64_t to = from + pieces[k].bytes.size();
        wanted = !gone[k] && from < (block + 1) * unit && to > block * unit;
      }
      if (!wanted) out.insert(block);
    }
    return out;
  }

  void expectWantedBytesWhole(const std::vector<Piece>& pieces, const std::vector<bool>& gone) {
    for (size_t k = 0; k < pieces.size(); ++k)
      if (!gone[k]) {
        EXPECT_TRUE(readBack(pieces[k]) == pieces[k].bytes) << "piece " << k;
      }
  }

  uint64_t unit = 0;
};

TEST_F(Scratch, ABlockIsGivenBackOnceEveryStreamInItIsDiscarded) {
  // Piece 0 stays: the rest is discarded out of the file's order, and each
  // block goes when the last piece with bytes in it goes.
  const uint64_t sizes[] = {unit / 2,     unit / 2, unit, unit + 3,  3 * unit, unit - 7,
                            2 * unit + 5, 10,       10,   unit - 20, 5 * unit, 1,
                            unit / 3,     4 * unit};
  std::vector<Piece> pieces;
  for (uint64_t size : sizes) pieces.push_back(add(size, static_cast<uint32_t>(pieces.size())));
  scratch.finish();
  EXPECT_TRUE(holes().empty());
  std::vector<size_t> order;
  for (size_t k = 1; k < pieces.size(); ++k) order.push_back(k);
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  std::vector<bool> gone(pieces.size(), false);
  for (size_t k : order) {
    SCOPED_TRACE("piece " + std::to_string(k));
    scratch.discard(pieces[k].offset, static_cast<uint32_t>(pieces[k].bytes.size()));
    gone[k] = true;
    if (scratch.givesRoomBack())
      EXPECT_EQ(holes(), blocksOnlyIn(pieces, gone));
    else
      EXPECT_TRUE(holes().empty()) << "the file changed where it gives no room back";
    expectWantedBytesWhole(pieces, gone);
  }
  if (!scratch.givesRoomBack()) std::printf("note: this file system gives no room back\n");
  EXPECT_TRUE(heard.losses.empty());
}

TEST_F(Scratch, InTheFilesOrderTheRoomComesBackInSteps) {
  std::mt19937 random(9);
  std::vector<Piece> pieces;
  while (scratch.end() < 5 * kScratchRoomStep)
    pieces.push_back(add(1 + random() % 200000, static_cast<uint32_t>(pieces.size())));
  scratch.finish();
  std::vector<bool> gone(pieces.size(), false);
  for (size_t k = 0; k + 1 < pieces.size(); ++k) {
    SCOPED_TRACE("piece " + std::to_string(k));
    scratch.discard(pieces[k].offset, static_cast<uint32_t>(pieces[k].bytes.size()));
    gone[k] = true;
    std::set<uint64_t> free = blocksOnlyIn(pieces, gone);
    std::set<uint64_t> given = holes();
    EXPECT_TRUE(std::includes(free.begin(), free.end(), given.begin(), given.end()))
        << "a block with wanted bytes was given back";
    if (scratch.givesRoomBack()) {
      EXPECT_LE((free.size() - given.size()) * unit, kScratchRoomStep + unit);
    }
    // The next piece shares a block with the ones gone.
    EXPECT_TRUE(readBack(pieces[k + 1]) == pieces[k + 1].bytes);
  }
  EXPECT_TRUE(readBack(pieces.back()) == pieces.back().bytes);
}

TEST_F(Scratch, ADataRangesOwnBlocksGoAtOnceAndTheSharedOnesStay) {
  struct Case {
    uint64_t offset;  // in the file
    uint64_t size;
    uint64_t shared;
  };
  const Case cases[] = {
      {0, unit, 0},
      {0, unit + 1, 1},
      {1, unit, unit},
      {unit / 2, 2 * unit, unit},
      {0, 10, 10},
      {unit - 1, unit + 2, 2},
      {3 * unit + 5, 4 * unit, unit},
      {3 * unit + 5, 4 * unit - 5, unit - 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scratch.sharedBytesOf(c.offset, static_cast<uint32_t>(c.size)), c.shared)
        << c.offset << "+" << c.size;

  std::vector<Piece> pieces = {add(unit / 2, 1), add(3 * unit, 2), add(unit, 3)};
  scratch.finish();
  scratch.discardOwnBlocks(pieces[1].offset, static_cast<uint32_t>(pieces[1].bytes.size()));
  std::vector<bool> gone = {false, true, false};
  if (scratch.givesRoomBack()) {
    EXPECT_EQ(holes(), (std::set<uint64_t>{1, 2}));  // block 0 and 3 hold the others' bytes
  }
  expectWantedBytesWhole(pieces, gone);
}

TEST_F(Scratch, AStreamThatMovesOffLeavesItsPlaceToTheNext) {
  Piece first = add(unit / 3, 1);
  Piece moved = add(3 * kBlockSize + 17, 2);  // written out in part
  EXPECT_TRUE(readBack(moved) == moved.bytes);
  scratch.giveBack(moved.offset);
  EXPECT_EQ(scratch.end(), moved.offset);
  Piece next = add(1000, 3);
  EXPECT_EQ(next.offset, moved.offset);
  scratch.finish();
  EXPECT_TRUE(readBack(first) == first.bytes);
  EXPECT_TRUE(readBack(next) == next.bytes);
  // What the moved stream left past the end is cut off.
  uint8_t byte;
  EXPECT_EQ(readFileAt(scratch.handle(), &byte, 1, scratch.end() - 1), 1u);
  EXPECT_EQ(readFileAt(scratch.handle(), &byte, 1, scratch.end()), 0u);
}

TEST_F(Scratch, BlocksOfZerosTakeNoRoomAndComeBackAsZeros) {
  // Data, six blocks' worth of zeros from inside a block, data: the zero
  // blocks are never written.
  Piece piece{scratch.end(), std::string(3000, 'a') + std::string(6 * kSmallestHole, '\0') +
                                 std::string(100, 'b')};
  ASSERT_TRUE(scratch.append(reinterpret_cast<const uint8_t*>(piece.bytes.data()),
                             static_cast<uint32_t>(piece.bytes.size())));
  scratch.finish();
  EXPECT_TRUE(readBack(piece) == piece.bytes);
  if (unit == kSmallestHole && holesShow()) {
    EXPECT_EQ(holes(), (std::set<uint64_t>{1, 2, 3, 4, 5}));
  }
}

TEST_F(Scratch, ZerosOverWhatAStreamThatMovedOffLeftAreWritten) {
  Piece moved = add(3 * kBlockSize + 17, 4);
  scratch.giveBack(moved.offset);
  Piece zeros{scratch.end(), std::string(3 * kBlockSize, '\0') + "x"};
  ASSERT_TRUE(scratch.append(reinterpret_cast<const uint8_t*>(zeros.bytes.data()),
                             static_cast<uint32_t>(zeros.bytes.size())));
  scratch.finish();
  EXPECT_TRUE(readBack(zeros) == zeros.bytes) << "the bytes of the stream that moved off show";
}

}  // namespace
}  // namespace vorn
