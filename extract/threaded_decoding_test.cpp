/*
 * Checks that decoding on a separate thread says the same as the single-threaded chain, by running
 * one archive file through both and comparing two strings. The sink and the reporter append to one
 * log, and the way the run ended goes in last, so a message that comes too early or too late shows
 * as a difference. Stages, blocks and log are shared by the tests: each run clears the log and
 * sets the stages up anew, but the caller must have rewound the file.
 */
#include "extract/threaded_decoding.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "coro/stage_driver_test_util.h"
#include "format/archive_header.h"
#include "platform/streams.h"

namespace vorn {
namespace {

using testing::Bytes;

using Chain = PipeStage<DecodingPipe, StreamSplitter>;
Chain gChain;
ThreadedDecoding gThreaded;
// Both ways of running read the archive into this block, and the listing bytes a run ends with
// still lie here, so they must be logged before the next read.
uint8_t gReadBlock[kBlockSize];
uint8_t gOutput[kBlockSize];
uint8_t gRing[kDecodedBlocks][kDecodedBlockSize];

// The sink's calls and the reporter's messages in one log, so that their
// order is checked too; each stream's bytes as a hash at its end.
std::string gLog;

// Losses and notes get brackets of their own; the damage test looks for '[' to tell whether a loss
// was reported.
class LogReporter final : public Reporter {
 public:
  void output(const char*, size_t) override {}

 protected:
  void lossText(const char* text) override { gLog += std::string("[") + text + "]"; }
  void noteText(const char* text) override { gLog += std::string("{") + text + "}"; }
  void lineText(const char* text) override { gLog += text; }
};
LogReporter gReporter;

// A stream of one byte is logged as "BE1:", its hash and a space; a cut one has a C as well.
class HashingSink final : public StreamSink {
 public:
  void begin() override {
    hash_ = 1469598103934665603u;
    bytes_ = 0;
    gLog += "B";
  }
  SinkSpace space() override { return SinkSpace{space_, sizeof space_}; }
  void append(uint32_t count) override {
    // Taking the bytes one at a time makes the hash depend on their order but not on how they were
    // divided among calls. They must be used up here, since space() hands out the same buffer
    // again.
    for (uint32_t i = 0; i < count; ++i) hash_ = (hash_ ^ space_[i]) * 1099511628211u;
    bytes_ += count;
  }
  void markCut() override { gLog += "C"; }
  void end() override { gLog += "E" + std::to_string(bytes_) + ":" + std::to_string(hash_) + " "; }
  void finish() override { gLog += "F"; }

 private:
  uint8_t space_[50000];
  uint64_t hash_ = 0;
  uint64_t bytes_ = 0;
};
HashingSink gSink;

Bytes payload(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // One of 12 byte values, chosen by the upper half of x. With seed 1 the first x is 1103527590,
    // its upper half 16838, and 16838 % 12 = 2 gives 'c'.
    out[i] = static_cast<uint8_t>("abcdefgh\x99\x19\xd3\xff"[(x >> 16) % 12]);
  }
  return out;
}

// Used at two levels: on each file stream, then on the compressed frame that holds them.
template <uint8_t P0>
Bytes terminated(const Bytes& data) {
  TerminatorEncoder<P0> encoder;
  initCoroutine(&encoder);
  return testing::drive(&encoder, data).output();
}

struct Damage {
  const char* name;
  double at;        // where in the frame, as a share of its size
  uint8_t flip;     // xor given to the byte there (0: none)
  bool afterFrame;  // bytes after the frame, inside the data section
  double cutAt;     // the archive ends there, as a share of the frame (0: whole)
};

// A header's worth of bytes, a data section holding one frame of the
// streams, and a listing's bytes after it, in a temporary file.
std::FILE* archiveFile(const std::vector<size_t>& sizes, const Damage& damage) {
  Bytes streams;
  uint32_t seed = 1;
  for (size_t size : sizes) {
    Bytes one = terminated<kFilePattern>(payload(size, seed++));
    streams.insert(streams.end(), one.begin(), one.end());
  }
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  // Without a checksum in the frame, a changed byte could decode to wrong data with no error, and
  // the damage cases expect a loss.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  Bytes frame(ZSTD_compressBound(streams.size()));
  size_t n = ZSTD_compress2(cctx, frame.data(), frame.size(), streams.data(), streams.size());
  ZSTD_freeCCtx(cctx);
  EXPECT_FALSE(ZSTD_isError(n));
  frame.resize(n);
  size_t frameSize = frame.size();
  // Changed before the section is encoded, so the damage lies in the frame and not in the
  // section's terminator. A share of 1.0 gives index frameSize - 1, the last byte of the checksum.
  if (damage.flip) frame[static_cast<size_t>(damage.at * (frameSize - 1))] ^= damage.flip;
  if (damage.afterFrame) frame.insert(frame.end(), {'x', 'y', 'z'});
  Bytes file(kHeaderSize, 'H');
  Bytes section = terminated<kDataStreamPattern>(frame);
  file.insert(file.end(), section.begin(), section.end());
  const char kListing[] = "the listing's bytes";
  file.insert(file.end(), kListing, kListing + sizeof kListing - 1);
  // The share is of the frame's size but counts bytes of the encoded section: for a frame of 1000
  // bytes, 0.5 leaves the header and 500 bytes. The header stays whole, so prepare can subtract
  // kHeaderSize from what it read.
  if (damage.cutAt > 0) file.resize(kHeaderSize + static_cast<size_t>(damage.cutAt * frameSize));
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
  std::rewind(f);
  return f;
}

// The chain fresh, the decompressor started, the first block read and
// covered, as the extraction's driver does it.
void prepare(std::FILE* archive, StreamSink* sink) {
  initCoroutine(&gChain);
  initCoroutine(&gChain.childA);
  initCoroutine(&gChain.childA.childA);
  initCoroutine(&gChain.childA.childB);
  initCoroutine(&gChain.childB);
  gChain.childB.setUp(sink);
  // A failed ASSERT returns from this function but not from its caller.
  ASSERT_TRUE(startDecompression(&gChain.childA.childB, &gReporter));
  uint32_t first = static_cast<uint32_t>(readFull(archive, gReadBlock, kBlockSize));
  gChain.input().cover(gReadBlock + kHeaderSize, first - kHeaderSize);
  // The chain run takes its input from the outer stage, while the threaded run resumes childA by
  // itself, so both windows get the first block.
  gChain.childA.input().cover(gReadBlock + kHeaderSize, first - kHeaderSize);
}

void logEnd(bool complete, const uint8_t* listing, uint32_t size) {
  gLog += complete ? "|complete|" : "|ended inside|";
  if (listing) gLog += std::string(reinterpret_cast<const char*>(listing), size);
}

// The single-threaded chain, pumped as the extraction's driver pumps it.
std::string reference(std::FILE* archive, StreamSink* sink, const StreamFilter* until) {
  gLog.clear();
  prepare(archive, sink);
  gChain.output().cover(gOutput, kBlockSize);
  bool ended = false;
  for (;;) {
    gChain.setBody(&Chain::run);
    int32_t code = resume(&gChain);
    if (code == kNeedInput) {
      // Asked just before a read, as the threaded run does at each read item; both then report a
      // complete section with no listing.
      if (until && until->done()) {
        logEnd(true, nullptr, 0);
        break;
      }
      uint32_t n = static_cast<uint32_t>(readFull(archive, gReadBlock, kBlockSize));
      if (n == 0) {
        // Input may be asked for again after the end, so a failed read is reported the first time
        // only.
        if (!ended && readFailed(archive))
          gReporter.loss("cannot read the archive: %s", lastErrorText());
        ended = true;
        gChain.inputEnded = 1;
      }
      gChain.input().cover(gReadBlock, n);
    } else if (code == kOutputFull) {
      gChain.output().cover(gOutput, kBlockSize);
    } else {
      logEnd(!ended, gChain.input().cur, gChain.input().available());
      break;
    }
  }
  finishDecompression(&gChain.childA.childB);
  return gLog;
}

std::string threaded(std::FILE* archive, StreamSink* sink, const StreamFilter* until) {
  gLog.clear();
  prepare(archive, sink);
  uint8_t* ring[kDecodedBlocks];
  for (uint32_t k = 0; k < kDecodedBlocks; ++k) ring[k] = gRing[k];
  // The thread gets the decoding half of the chain; the splitter, childB, is resumed on this
  // thread by run.
  EXPECT_TRUE(gThreaded.start(&gChain.childA, archive, gReadBlock, ring));
  DecodedSection section = gThreaded.run(&gChain.childB, gOutput, &gReporter, until);
  logEnd(section.complete, section.listingStart, section.listingSize);
  // Called once run has joined the thread, which was using this decompressor.
  finishDecompression(&gChain.childA.childB);
  return gLog;
}

const std::vector<size_t> kSizes = {100000, 1, 700000, 300000, 65536, 2, 450000, 90000};

TEST(ThreadedDecoding, SaysWhatTheChainSaysWhereItSaysIt) {
  const Damage kCases[] = {
      {"whole", 0, 0, false, 0},
      {"a damaged byte early", 0.1, 0x5A, false, 0},
      {"a damaged byte in the middle", 0.5, 0x01, false, 0},
      {"a damaged byte late", 0.93, 0x80, false, 0},
      {"a wrong checksum", 1.0, 0x01, false, 0},
      {"bytes after the frame", 0, 0, true, 0},
      {"cut early", 0, 0, false, 0.05},
      {"cut in the middle", 0, 0, false, 0.5},
      {"cut before the checksum", 0, 0, false, 0.999},
  };
  for (const Damage& damage : kCases) {
    SCOPED_TRACE(damage.name);
    std::FILE* f = archiveFile(kSizes, damage);
    std::string expected = reference(f, &gSink, nullptr);
    std::rewind(f);
    EXPECT_EQ(threaded(f, &gSink, nullptr), expected);
    // Two equal logs could both have missed the damage, so the expected one is checked for a loss
    // by itself.
    if (damage.flip || damage.afterFrame || damage.cutAt > 0)
      EXPECT_NE(expected.find('['), std::string::npos) << "the damage was said";
    else
      EXPECT_EQ(expected.find('['), std::string::npos) << expected;
    std::fclose(f);
  }
}

TEST(ThreadedDecoding, StopsWhereTheChainStopsOnceTheFilterIsDone) {
  // Streams of bytes that do not shrink much, so that the rest of the
  // archive is far more than the ring holds.
  std::vector<size_t> sizes = {20000, 150000, 30000};
  for (int k = 0; k < 40; ++k) sizes.push_back(200000);
  std::FILE* f = archiveFile(sizes, Damage{"whole", 0, 0, false, 0});
  std::fseek(f, 0, SEEK_END);
  long total = std::ftell(f);
  // The wanted streams lie within the first 200000 of 8200000 payload bytes, so a run that stops
  // in time leaves most of the file unread.
  for (uint32_t wanted : {0u, 1u, 2u}) {
    SCOPED_TRACE(wanted);
    SelectedStreams selected;
    selected.reset(false);
    selected.setFiles(static_cast<uint32_t>(sizes.size()));
    selected.mark(wanted);
    StreamFilter filter;
    std::rewind(f);
    filter.setUp(&gSink, &selected);
    std::string expected = reference(f, &filter, &filter);
    std::rewind(f);
    // Set up again, because the first run left the filter done.
    filter.setUp(&gSink, &selected);
    EXPECT_EQ(threaded(f, &filter, &filter), expected);
    // The thread has been joined, so the position is final; it includes what was read ahead into
    // the ring.
    EXPECT_LT(std::ftell(f), total / 4) << "the thread read on after the stop";
  }
  std::fclose(f);
}

// Stands in for the ring's thread starter and fails without running the body.
Outcome refuse(Thread*, ThreadBody, void*) {
  return Outcome::kFailed;
}

TEST(ThreadedDecoding, ARefusedThreadLeavesTheChainToTheCaller) {
  std::FILE* f = archiveFile(kSizes, Damage{"damaged", 0.5, 0x01, false, 0});
  std::string expected = reference(f, &gSink, nullptr);
  std::rewind(f);
  prepare(f, &gSink);
  uint8_t* ring[kDecodedBlocks];
  for (uint32_t k = 0; k < kDecodedBlocks; ++k) ring[k] = gRing[k];
  gThreaded.ring()->setStarter(&refuse);
  EXPECT_FALSE(gThreaded.start(&gChain.childA, f, gReadBlock, ring));
  // gThreaded is shared, so the real starter must be put back for other tests.
  gThreaded.ring()->setStarter(&startThread);
  // Damage is said at once again, and the caller's chain runs as ever.
  EXPECT_EQ(gChain.childA.childB.log, nullptr);
  // Ends the decompression begun by the prepare above, as reference starts one of its own.
  finishDecompression(&gChain.childA.childB);
  std::rewind(f);
  EXPECT_EQ(reference(f, &gSink, nullptr), expected);
  std::fclose(f);
}

}  // namespace
}  // namespace vorn
