#include "format/stream_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "coro/stage_driver_test_util.h"
#include "format/coder_test_util.h"
#include "format/terminator.h"

namespace vorn {
namespace {

using namespace vorn::testing;

TerminatorEncoder<kFilePattern> gFileEncoder;
TerminatorEncoder<kDataStreamPattern> gStreamEncoder;
FileStreamEncoder gEncoder;

const Bytes kDataEnd = {0x9A, 0x19, 0xD3, 0xFF};

// The reference: each file through the file encoder, the concatenation
// through the data-stream encoder (without its terminator), as the pipe of
// the stored creation did it.
Bytes referenceSection(const std::vector<Bytes>& files, StreamCoding coding) {
  Bytes payload;
  for (const Bytes& f : files) {
    Bytes stream = drive(&gFileEncoder, f).output();
    payload.insert(payload.end(), stream.begin(), stream.end());
  }
  if (coding == StreamCoding::kFileOnly) return payload;
  Bytes section = drive(&gStreamEncoder, payload).output();
  section.resize(section.size() - kDataEnd.size());
  return section;
}

struct Cuts {
  std::vector<uint32_t> in{kBlockSize};   // cycled, one per input block
  std::vector<uint32_t> out{kBlockSize};  // cycled, one per output window
};

// Codes the files one after another as the scanner does: input blocks of
// the given sizes, output windows of the given sizes, each filled to its
// end before the next is given. `sizes` gets each file's streamBytes.
Bytes encode(const std::vector<Bytes>& files, StreamCoding coding, const Cuts& cuts,
             std::vector<uint64_t>* sizes = nullptr) {
  Bytes out;
  Bytes window;
  size_t windows = 0;
  size_t used = 0;
  auto nextWindow = [&] {
    out.insert(out.end(), window.begin(), window.begin() + static_cast<ptrdiff_t>(used));
    window.assign(cuts.out[windows++ % cuts.out.size()], 0);
    used = 0;
  };
  nextWindow();
  size_t blocks = 0;
  for (const Bytes& f : files) {
    gEncoder.start(coding);
    size_t at = 0;
    while (at < f.size()) {
      size_t n = cuts.in[blocks++ % cuts.in.size()];
      if (n > f.size() - at) n = f.size() - at;
      const uint8_t* ip = f.data() + at;
      const uint8_t* end = ip + n;
      while (ip < end) {
        if (used == window.size()) nextWindow();
        uint8_t* op = window.data() + used;
        gEncoder.code(&ip, end, &op, window.data() + window.size());
        size_t wrote = static_cast<size_t>(op - window.data()) - used;
        used += wrote;
        // The window is filled to its end before the coder stops early.
        EXPECT_TRUE(ip == end || used == window.size());
      }
      at += n;
    }
    for (;;) {
      if (used == window.size()) nextWindow();
      uint8_t* op = window.data() + used;
      bool done = gEncoder.finish(&op, window.data() + window.size());
      used = static_cast<size_t>(op - window.data());
      if (done) break;
      EXPECT_EQ(used, window.size());
    }
    if (sizes) sizes->push_back(gEncoder.streamBytes());
  }
  out.insert(out.end(), window.begin(), window.begin() + static_cast<ptrdiff_t>(used));
  return out;
}

const StreamCoding kCodings[] = {StreamCoding::kFileOnly, StreamCoding::kStoredBoth};

// Everything either coding must get right, as two or three bytes of file
// data around it.
const Bytes kPieces[] = {
    {0x99, 0x19, 0xD3, 0xFF},
    {0x99, 0x19, 0xD3, 0xFE},
    {0x9A, 0x19, 0xD3, 0xFF},
    {0x9A, 0x19, 0xD3, 0xFE},
    {0x99, 0x19, 0xD3},
    {0x9A, 0x19, 0xD3},
    {0x9A, 0x19, 0xD3, 0xFE, 0xFF},
    {0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFE},
    {0x9A, 0x99, 0x19, 0xD3, 0xFF},
    {0x99, 0x9A, 0x19, 0xD3, 0xFE},
    {0x9B, 0x19, 0xD3, 0xFF},
    {0x98, 0x19, 0xD3, 0xFE},
    {0x19, 0xD3, 0xFF},
};

// Each piece planted at every offset of a short file, the file cut in two
// at every point and written into output windows of every small size,
// alone and between two other files: the bytes are the reference's, and
// every file's stream length is its file coding's.
TEST(FileStreamEncoder, PiecesAtEveryOffsetAndEveryCut) {
  for (StreamCoding coding : kCodings) {
    for (const Bytes& piece : kPieces) {
      for (size_t offset = 0; offset <= 6; ++offset) {
        Bytes file(offset, 0x41);
        file.insert(file.end(), piece.begin(), piece.end());
        file.insert(file.end(), {0x42, 0xFF});
        const std::vector<Bytes> files = {{0x9A, 0x19}, file, {0xD3, 0xFE}};
        const Bytes expected = referenceSection(files, coding);
        const uint64_t fileStream = drive(&gFileEncoder, file).output().size();
        std::vector<Cuts> all;
        for (uint32_t cut = 1; cut < file.size(); ++cut)
          all.push_back(Cuts{{cut, kBlockSize}, {kBlockSize}});
        for (uint32_t window = 1; window <= 9; ++window) {
          all.push_back(Cuts{{kBlockSize}, {window}});
          all.push_back(Cuts{{1}, {window}});
          all.push_back(Cuts{{2, 3}, {window, 1}});
        }
        for (const Cuts& cuts : all) {
          std::vector<uint64_t> sizes;
          ASSERT_EQ(encode(files, coding, cuts, &sizes), expected)
              << "piece of " << piece.size() << " at " << offset << ", first block " << cuts.in[0]
              << ", window " << cuts.out[0];
          ASSERT_EQ(sizes.size(), 3u);
          EXPECT_EQ(sizes[1], fileStream);
        }
      }
    }
  }
}

TEST(FileStreamEncoder, EmptyFilesAndNoFiles) {
  for (StreamCoding coding : kCodings) {
    EXPECT_EQ(encode({}, coding, Cuts{}), Bytes{});
    EXPECT_EQ(encode({{}}, coding, Cuts{}), (Bytes{0x99, 0x19, 0xD3, 0xFF}));
    EXPECT_EQ(encode({{}, {}}, coding, Cuts{{1}, {1}}), referenceSection({{}, {}}, coding));
  }
  // The worked example of the format: both patterns in one file.
  EXPECT_EQ(
      encode({{0x99, 0x19, 0xD3, 0xFF, 0x9A, 0x19, 0xD3, 0xFF}}, StreamCoding::kStoredBoth, Cuts{}),
      (Bytes{0x99, 0x19, 0xD3, 0xFE, 0xFF, 0x9A, 0x19, 0xD3, 0xFE, 0xFF, 0x99, 0x19, 0xD3, 0xFF}));
}

// Random trees of pattern-rich files, random cuts on both sides.
TEST(FileStreamEncoder, RandomFilesMatchTheTwoCoders) {
  std::mt19937 rng(4711);
  static const uint32_t kChoices[] = {1, 2, 3, 4, 5, 7, 64, 1000, 4097, kBlockSize};
  for (int round = 0; round < 300; ++round) {
    const StreamCoding coding = kCodings[round % 2];
    std::vector<Bytes> files(rng() % 5);
    for (Bytes& f : files) f = patternRichBytes(rng, round % 7 == 0 ? rng() % 200000 : rng() % 600);
    Cuts cuts;
    cuts.in.clear();
    cuts.out.clear();
    for (int k = 0; k < 3; ++k) {
      cuts.in.push_back(kChoices[rng() % 10]);
      cuts.out.push_back(kChoices[rng() % 10]);
    }
    std::vector<uint64_t> sizes;
    ASSERT_EQ(encode(files, coding, cuts, &sizes), referenceSection(files, coding))
        << "round " << round;
    for (size_t k = 0; k < files.size(); ++k)
      EXPECT_EQ(sizes[k], drive(&gFileEncoder, files[k]).output().size()) << k;
  }
}

}  // namespace
}  // namespace vorn
