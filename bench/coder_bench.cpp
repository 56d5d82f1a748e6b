// Throughput of the terminator coders: 256 MiB through 64 KiB windows, with
// an owner loop like the drivers' (refill on kNeedInput, drain on
// kOutputFull and kDone). One line per case; MB are 10^6 bytes of input.
// Run the Release build: build/bench/coder_bench
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "coro/window_ops.h"
#include "format/terminator.h"

namespace vorn {
namespace {

constexpr size_t kChunk = size_t{16} << 20;  // the source, fed 16 times
constexpr uint32_t kRepeats = 16;

TerminatorEncoder<kFilePattern> gEncoder;
TerminatorDecoder<kFilePattern> gDecoder;
uint8_t gOutput[kBlockSize];

struct Totals {
  uint64_t in = 0;
  uint64_t out = 0;
  double seconds = 0;
};

// Pumps `stage` over `repeats` copies of `source` in 64 KiB blocks; the
// drained output is only counted, as a sink that costs nothing.
template <class Stage>
Totals pump(Stage* stage, const std::vector<uint8_t>& source, uint32_t repeats) {
  Totals t;
  initCoroutine(stage);
  stage->setBody(&Stage::run);
  stage->output().cover(gOutput, kBlockSize);
  uint8_t* data = const_cast<uint8_t*>(source.data());
  size_t at = 0;
  uint32_t round = 0;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int32_t code = resume(stage);
    if (code == kNeedInput) {
      if (round == repeats) {
        signalEndOfInput(stage);
        continue;
      }
      size_t n = source.size() - at < kBlockSize ? source.size() - at : kBlockSize;
      stage->input().cover(data + at, static_cast<uint32_t>(n));
      t.in += n;
      at += n;
      if (at == source.size()) {
        at = 0;
        ++round;
      }
      continue;
    }
    t.out += stage->output().filled();
    stage->output().cover(gOutput, kBlockSize);
    if (code == kDone) break;
  }
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return t;
}

std::vector<uint8_t> randomData(std::mt19937& rng) {
  std::vector<uint8_t> b(kChunk);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Words and punctuation, roughly like source code or prose.
std::vector<uint8_t> textData(std::mt19937& rng) {
  static const char* const kWords[] = {
      "the",    "archive", "stage",   "window", "of",   "and",    "return", "int",
      "buffer", "coding",  "vorn",    "for",    "if",   "while",  "a",      "to",
      "static", "const",   "uint8_t", "data",   "file", "stream", "=",      "{",
      "}",      ";",       "(void)",  "0x99",   "in",   "out",    "->",     "//"};
  std::vector<uint8_t> b;
  b.reserve(kChunk + 16);
  while (b.size() < kChunk) {
    const char* w = kWords[rng() % 32];
    b.insert(b.end(), w, w + std::strlen(w));
    b.push_back(rng() % 9 == 0 ? '\n' : ' ');
  }
  b.resize(kChunk);
  return b;
}

// The worst case: pattern prefixes everywhere, a third of them escaped.
std::vector<uint8_t> patternData(std::mt19937& rng) {
  static const uint8_t kPieces[][4] = {
      {0x99, 0x19, 0xD3, 0xFF}, {0x99, 0x19, 0xD3, 0xFE}, {0x99, 0x19, 0xD3, 0x41}};
  std::vector<uint8_t> b;
  b.reserve(kChunk + 16);
  while (b.size() < kChunk) {
    const uint8_t* p = kPieces[rng() % 3];
    b.insert(b.end(), p, p + 4);
    for (uint32_t k = rng() % 8; k > 0; --k) b.push_back(static_cast<uint8_t>(rng()));
  }
  b.resize(kChunk);
  return b;
}

void report(const char* what, const char* data, const Totals& t) {
  std::printf("%s %-8s %10llu bytes in %6.3f s: %8.1f MB/s\n", what, data,
              static_cast<unsigned long long>(t.in), t.seconds, t.in / t.seconds / 1e6);
}

int benchCase(const char* name, std::vector<uint8_t> source) {
  // Copies of the source must join without forming a pattern: start and
  // end on bytes that neither end nor continue a prefix.
  source.front() = 'A';
  source.back() = '\n';
  Totals enc = pump(&gEncoder, source, kRepeats);
  report("encode", name, enc);

  // One coded copy without its terminator, fed as many times.
  std::vector<uint8_t> coded;
  coded.reserve(source.size() + source.size() / 4 + 4);
  {
    initCoroutine(&gEncoder);
    gEncoder.setBody(&TerminatorEncoder<kFilePattern>::run);
    static uint8_t block[kBlockSize];
    gEncoder.output().cover(block, kBlockSize);
    gEncoder.input().cover(source.data(), static_cast<uint32_t>(source.size()));
    for (int32_t code;;) {
      code = resume(&gEncoder);
      if (code == kNeedInput) {
        signalEndOfInput(&gEncoder);
        continue;
      }
      coded.insert(coded.end(), block, gEncoder.output().cur);
      gEncoder.output().cover(block, kBlockSize);
      if (code == kDone) break;
    }
    coded.resize(coded.size() - 4);
  }
  Totals dec = pump(&gDecoder, coded, kRepeats);
  report("decode", name, dec);
  uint64_t expected = uint64_t{kRepeats} * source.size();
  if (dec.out != expected || enc.out != uint64_t{kRepeats} * coded.size() + 4) {
    std::fprintf(stderr, "coder_bench: %s: wrong output size\n", name);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vorn

int main() {
  std::mt19937 rng(12345);
  int failures = 0;
  failures += vorn::benchCase("random", vorn::randomData(rng));
  failures += vorn::benchCase("text", vorn::textData(rng));
  failures += vorn::benchCase("patterns", vorn::patternData(rng));
  return failures == 0 ? 0 : 1;
}
