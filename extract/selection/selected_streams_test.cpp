/*
 * Runs five short streams through the filter into a sink that records what reaches it, then checks
 * the bitmap alone over a large range. Each filter case sets marks and the file count first, feeds
 * the streams in order and compares the contents, the cuts, the moment `done` turns true and the
 * number of finishes.
 */
#include "extract/selection/selected_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vorn {
namespace {

// What a sink was handed, stream by stream.
class Recorder final : public StreamSink {
 public:
  std::vector<std::string> streams;
  std::vector<bool> cuts;
  int finished = 0;

  void begin() override {
    streams.emplace_back();
    cuts.push_back(false);
  }
  // Smaller than the data: "stream 1" has 8 bytes and takes three spaces, filled with 3, 3 and 2.
  SinkSpace space() override { return SinkSpace{block_, 3}; }
  void append(uint32_t count) override {
    streams.back().append(reinterpret_cast<const char*>(block_), count);
  }
  void markCut() override { cuts.back() = true; }
  void end() override {}
  void finish() override { ++finished; }

 private:
  uint8_t block_[3];
};

// Hands `data` to `sink` as the splitter does: each space filled before
// the next is asked for.
void feed(StreamSink* sink, const std::string& data, bool cut) {
  sink->begin();
  size_t at = 0;
  for (;;) {
    SinkSpace space = sink->space();
    size_t n = data.size() - at < space.size ? data.size() - at : space.size;
    std::memcpy(space.bytes, data.data() + at, n);
    sink->append(static_cast<uint32_t>(n));
    at += n;
    // A space not filled ends the stream; data that fills its last space exactly gets one more
    // append, of 0 bytes.
    if (n < space.size) break;
  }
  if (cut) sink->markCut();
  sink->end();
}

TEST(StreamFilter, HandsOnTheSelectedStreamsWholeAndTheOthersEmpty) {
  struct Case {
    std::vector<uint32_t> marked;
    bool withoutEntry;
    std::vector<std::string> kept;
    int doneAfter;  // streams fed when `done` turns true (-1: never)
  } cases[] = {
      {{1, 3}, false, {"", "stream 1", "", "stream 3", ""}, 4},
      {{0}, false, {"stream 0", "", "", "", ""}, 1},
      {{}, false, {"", "", "", "", ""}, 0},
      // Streams past the four file records: kept when nothing is named.
      {{2}, true, {"", "", "stream 2", "", "stream 4"}, -1},
      {{}, true, {"", "", "", "", "stream 4"}, -1},
  };
  for (const Case& c : cases) {
    SelectedStreams selected;
    selected.reset(c.withoutEntry);
    for (uint32_t k : c.marked) selected.mark(k);
    // Streams 0 to 3 now go by their marks, stream 4 by `withoutEntry`.
    selected.setFiles(4);
    Recorder store;
    StreamFilter filter;
    filter.setUp(&store, &selected);
    int doneAfter = filter.done() ? 0 : -1;
    for (uint32_t k = 0; k < 5; ++k) {
      // Feeding goes on after `done`, so the store must still get all five streams, the later ones
      // empty.
      feed(&filter, "stream " + std::to_string(k), k == 3);
      if (doneAfter < 0 && filter.done()) doneAfter = static_cast<int>(k) + 1;
    }
    // Both calls lead to the store's `finish`, which must come through once.
    filter.finish();
    filter.close();
    EXPECT_EQ(store.streams, c.kept);
    EXPECT_EQ(doneAfter, c.doneAfter);
    EXPECT_EQ(store.finished, 1);
    // The cut of stream 3 must reach the store only in the case that selects it.
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(store.cuts[k], k == 3 && selected.has(k)) << k;
  }
}

TEST(SelectedStreams, HoldsAnyNumberOfStreams) {
  SelectedStreams selected;
  selected.reset(false);
  for (uint32_t k = 0; k < 300000; k += 7) selected.mark(k);
  selected.setFiles(300000);
  // The last ten numbers lie past the file count and are unselected because `reset` was given
  // false.
  for (uint32_t k = 0; k < 300010; ++k) ASSERT_EQ(selected.has(k), k < 300000 && k % 7 == 0) << k;
  EXPECT_TRUE(selected.anyAfter(299992));
  // 299999 is 7 * 42857, so the remainder is 0 and this is the last mark itself; 299992 above is
  // the mark before it.
  EXPECT_FALSE(selected.anyAfter(299999 - 299999 % 7));
}

}  // namespace
}  // namespace vorn
