// The coders in the chains the archiver builds: the stored creation pipe,
// and the deepest owner chain of extraction (driver, pipe, inner pipe,
// decoder; pipe, splitter, restarted child decoder), on real archive bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "coro/copy_stage.h"
#include "coro/pipe_stage.h"
#include "coro/stage_driver_test_util.h"
#include "format/archive_format.h"
#include "format/coder_test_util.h"
#include "format/listing_record.h"
#include "format/terminator.h"

namespace vorn {
namespace {

using namespace vorn::testing;

std::vector<Bytes> gSplitFiles;

// Cuts its input at every file terminator, restarting one child decoder for
// each file, and collects each file's bytes through a small odd-sized block.
struct FileSplitter : Coroutine {
  TerminatorDecoder<kFilePattern> decoder;
  uint8_t fileBlock[997];

  void run() {
    BufferWindow* in = &input();
    BufferWindow* feed = &decoder.input();
    initCoroutine(&decoder);
    decoder.setBody(&TerminatorDecoder<kFilePattern>::run);
    for (;;) {
      while (in->exhausted() && !inputHasEnded(in)) yield(this, in->id);
      if (in->exhausted()) return;
      gSplitFiles.emplace_back();
      decoder.output().cover(fileBlock, sizeof fileBlock);
      feed->cur = feed->begin = in->cur;
      feed->end = in->end;
      for (;;) {
        int32_t code = resume(&decoder);  // restarts it after each kDone
        if (!decoder.inputEnded) in->cur = feed->cur;
        if (code == kNeedInput) {
          while (in->exhausted() && !inputHasEnded(in)) yield(this, in->id);
          if (in->exhausted()) {
            signalEndOfInput(&decoder);
          } else {
            feed->cur = feed->begin = in->cur;
            feed->end = in->end;
          }
          continue;
        }
        BufferWindow& out = decoder.output();
        gSplitFiles.back().insert(gSplitFiles.back().end(), out.begin, out.cur);
        out.cover(fileBlock, sizeof fileBlock);
        if (code == kDone) break;
      }
    }
  }
};

using StoredCreationPipe = PipeStage<CopyStage, TerminatorEncoder<kDataStreamPattern>>;
using StoredDecodingPipe = PipeStage<TerminatorDecoder<kDataStreamPattern>, CopyStage>;
using StoredExtractionPipe = PipeStage<StoredDecodingPipe, FileSplitter>;

TerminatorEncoder<kFilePattern> gFileEncoder;
StoredCreationPipe gCreationPipe;
StoredExtractionPipe gExtractionPipe;

// The data section of a stored archive holding these files.
Bytes storedDataSection(const std::vector<Bytes>& files, const DriveOptions& options = {}) {
  Bytes payload;
  for (const Bytes& f : files) {
    Bytes stream = drive(&gFileEncoder, f, options).output();
    payload.insert(payload.end(), stream.begin(), stream.end());
  }
  return drive(&gCreationPipe, payload, options).output();
}

// Extracts from the first byte of a data section; returns the bytes the
// chain left unconsumed (the listing).
Bytes extract(const Bytes& archiveRest, const DriveOptions& options = {}) {
  gSplitFiles.clear();
  DriveResult r = drive(&gExtractionPipe, archiveRest, options);
  EXPECT_TRUE(r.output().empty());
  EXPECT_TRUE(r.otherCodes.empty());
  return Bytes(archiveRest.begin() + r.consumed, archiveRest.end());
}

TEST(StageChain, WorkedStoredArchive) {
  const Bytes listing = {0x00, 0x46, 0x61, 0x2E, 0x74, 0x78, 0x74, 0x00,
                         0x00, 0x44, 0x64, 0x00, 0x02, 0x46, 0x62, 0x00};
  Bytes archive(kArchiveSignature, kArchiveSignature + kSignatureSize);
  archive.push_back(kMethodStored);
  Bytes data = storedDataSection({{0x68, 0x69}, {}});
  archive.insert(archive.end(), data.begin(), data.end());
  archive.insert(archive.end(), listing.begin(), listing.end());
  const Bytes expected = {0x56, 0x6F, 0x72, 0x6E, 0x32, 0x0A, 0x1A, 0x00, 0x43, 0x68,
                          0x69, 0x99, 0x19, 0xD3, 0xFF, 0x99, 0x19, 0xD3, 0xFF, 0x9A,
                          0x19, 0xD3, 0xFF, 0x00, 0x46, 0x61, 0x2E, 0x74, 0x78, 0x74,
                          0x00, 0x00, 0x44, 0x64, 0x00, 0x02, 0x46, 0x62, 0x00};
  ASSERT_EQ(archive, expected);
  // Back again, with the archive cut into windows of every small size.
  Bytes afterHeader(archive.begin() + 9, archive.end());
  for (uint32_t size = 1; size <= afterHeader.size(); ++size) {
    DriveOptions o;
    o.inSizes = {size};
    EXPECT_EQ(extract(afterHeader, o), listing) << size;
    EXPECT_EQ(gSplitFiles, (std::vector<Bytes>{{0x68, 0x69}, {}})) << size;
  }
}

TEST(StageChain, WorkedVariantsWithPatternsInTheFile) {
  EXPECT_EQ(storedDataSection({{0x99, 0x19, 0xD3, 0xFF}}),
            (Bytes{0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFF}));
  EXPECT_EQ(storedDataSection({{0x9A, 0x19, 0xD3, 0xFF}}),
            (Bytes{0x9A, 0x19, 0xD3, 0xFE, 0xFF, 0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFF}));
  EXPECT_EQ(storedDataSection({}), (Bytes{0x9A, 0x19, 0xD3, 0xFF}));
}

TEST(StageChain, RandomTreesRoundTripThroughBothLayers) {
  std::mt19937 rng(77);
  static const uint32_t kChoices[] = {1, 3, 7, 64, 1000, 4099, kBlockSize};
  for (int round = 0; round < 60; ++round) {
    std::vector<Bytes> files(rng() % 6);
    for (Bytes& f : files) {
      uint32_t kind = rng() % 4;
      f = patternRichBytes(rng, kind == 0 ? 0 : kind == 1 ? rng() % 8 : rng() % 150000);
    }
    DriveOptions o;
    for (int k = 0; k < 3; ++k) {
      o.inSizes.push_back(kChoices[rng() % 7]);
      o.outSizes.push_back(kChoices[rng() % 7]);
    }
    if (round % 3 == 0) o.inSizes = o.outSizes = {kBlockSize};
    Bytes archiveRest = storedDataSection(files, o);
    Bytes listing = {0x00, 0x46, 0x78, 0x00, 0x9A, 0x19, 0xD3, 0xFF};  // anything may follow
    archiveRest.insert(archiveRest.end(), listing.begin(), listing.end());
    EXPECT_EQ(extract(archiveRest, o), listing) << "round " << round;
    EXPECT_EQ(gSplitFiles, files) << "round " << round;
  }
}

}  // namespace
}  // namespace vorn
