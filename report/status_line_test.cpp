#include "report/status_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vorn {
namespace {

struct LineCase {
  StatusFigures figures;
  uint32_t columns;
  const char* line;
  uint32_t width;
};

StatusFigures creating(uint64_t entries, uint64_t bytes, uint64_t written, const char* path,
                       uint64_t done, uint64_t size) {
  return StatusFigures{true, entries, bytes, written, 0, path, false, done, size, 0};
}

StatusFigures extracting(uint64_t entries, uint64_t bytes, uint64_t archiveSize, const char* path) {
  return StatusFigures{false, entries, bytes, 0, archiveSize, path, false, 0, 0, 7};
}

// An extraction's data phase: no entry done yet, `streams` files' data read.
StatusFigures readingData(uint64_t streams, uint64_t bytes, uint64_t archiveSize) {
  return StatusFigures{false, 0, bytes, 0, archiveSize, "", false, 0, 0, streams};
}

TEST(ComposeStatusLine, FiguresPathAndPercentages) {
  const LineCase cases[] = {
      {creating(0, 0, 0, "", 0, 0), 80, "0 entries, 0 B read, 0 B written", 32},
      {creating(12, 1023, 1024, "src/a.txt", 0, 0), 80,
       "12 entries, 1023 B read, 1.0 KiB written, src/a.txt", 51},
      {creating(12, 1536, 0, "src/big", 5, 10), 80,
       "12 entries, 1.5 KiB read, 0 B written, src/big 50%", 50},
      {creating(1, 5ull << 30, 3 << 20, "f", 3, 2), 80,
       "1 entry, 5.0 GiB read, 3.0 MiB written, f 100%", 46},
      {creating(2, 0, 0, "f", 0, 3), 80, "2 entries, 0 B read, 0 B written, f 0%", 38},
      {extracting(3, 1 << 20, 2 << 20, "out/x"), 80,
       "3 entries, 1.0 MiB of 2.0 MiB read (50%), out/x", 47},
      // Before the listing names an entry, the files whose data came.
      {extracting(0, 9, 10, ""), 80, "data of 7 files, 9 B of 10 B read (90%)", 39},
      {readingData(0, 9, 10), 80, "data of 0 files, 9 B of 10 B read (90%)", 39},
      {readingData(1, 4096, 8192), 80, "data of 1 file, 4.0 KiB of 8.0 KiB read (50%)", 45},
      {readingData(12, 1500000, 0), 80, "data of 12 files, 1.4 MiB read", 30},
      {readingData(12, 1500000, 0), 20, "data of 12 files, 1", 19},
      {extracting(5, 1500000, 0, "out/y"), 80, "5 entries, 1.4 MiB read, out/y", 30},
      // Too narrow for the path: the figures alone, cut when even they do
      // not fit; nothing at all below two columns.
      {extracting(12, 1023, 0, "src/a.txt"), 30, "12 entries, 1023 B read", 23},
      {extracting(12, 1023, 0, "src/a.txt"), 10, "12 entrie", 9},
      {extracting(12, 1023, 0, "src/a.txt"), 1, "", 0},
      {extracting(12, 1023, 0, "src/a.txt"), 0, "", 0},
      // A long path keeps its end.
      {extracting(7, 7, 0, "first/second/third/fourth.txt"), 40,
       "7 entries, 7 B read, ...hird/fourth.txt", 39},
      {creating(7, 7, 7, "first/second/third/fourth.txt", 1, 2), 53,
       "7 entries, 7 B read, 7 B written, .../fourth.txt 50%", 52},
      // What a terminal must not get is shown as "?": control characters,
      // bytes that are not UTF-8, C1 controls.
      {extracting(1, 0, 0, "a\nb\x1b[31m\x7f"), 80, "1 entry, 0 B read, a?b?[31m?", 28},
      {extracting(1, 0, 0, "\xff\xc3(\xc2\x85\xed\xa0\x80"), 80,
       "1 entry, 0 B read, ??"
       "(?????",
       27},
      // Beyond ASCII a character counts as two columns.
      {extracting(1, 0, 0, "\xc3\xa9t\xc3\xa9"), 80, "1 entry, 0 B read, \xc3\xa9t\xc3\xa9", 24},
      {extracting(1, 0, 0, "\xf0\x9f\x93\x81/\xe6\x97\xa5\xe6\x9c\xac\xe6\x97\xa5\xe6\x9c\xac"), 30,
       "1 entry, 0 B read, ...\xe6\x9c\xac\xe6\x97\xa5\xe6\x9c\xac", 28},
  };
  for (const LineCase& c : cases) {
    char out[kStatusLineRoom];
    uint32_t width = 99;
    size_t length = composeStatusLine(c.figures, c.columns, out, &width);
    EXPECT_STREQ(out, c.line) << c.figures.path << " in " << c.columns;
    EXPECT_EQ(length, std::strlen(c.line));
    EXPECT_EQ(width, c.width) << c.line;
  }
}

TEST(ComposeStatusLine, AnEndOnlyPathIsShownCut) {
  char out[kStatusLineRoom];
  uint32_t width;
  StatusFigures figures = extracting(1, 0, 0, "end/of/a/path");
  figures.pathCut = true;
  composeStatusLine(figures, 80, out, &width);
  EXPECT_STREQ(out, "1 entry, 0 B read, ...end/of/a/path");
  EXPECT_EQ(width, 35u);
}

// Whatever the terminal's width, the line stays narrower, counted as a
// terminal does (a character beyond ASCII takes at most two columns), so
// that it never wraps and the spaces that clear it cover it.
TEST(ComposeStatusLine, NeverAsWideAsTheTerminal) {
  std::string path;
  for (int i = 0; i < 120; ++i) path += i % 3 == 0 ? "\xe6\x97\xa5" : i % 3 == 1 ? "a/" : "\x01";
  StatusFigures figures[] = {creating(123456, 98765432, 12345, path.c_str(), 1, 3),
                             extracting(42, 1, 1ull << 40, path.c_str()),
                             readingData(123456789, 98765432, 1ull << 40)};
  for (const StatusFigures& f : figures) {
    for (uint32_t columns = 0; columns <= kMaxStatusColumns + 20; ++columns) {
      char out[kStatusLineRoom];
      uint32_t width;
      size_t length = composeStatusLine(f, columns, out, &width);
      ASSERT_LT(length, kStatusLineRoom);
      uint32_t shown = 0;
      for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        ASSERT_GE(c, 0x20) << columns;
        if (c < 0x80 || (c & 0xC0) == 0xC0) shown += c < 0x80 ? 1 : 2;
      }
      EXPECT_EQ(shown, width) << columns;
      uint32_t limit = columns < kMaxStatusColumns ? columns : kMaxStatusColumns;
      EXPECT_LT(width, limit > 0 ? limit : 1) << columns;
    }
  }
}

}  // namespace
}  // namespace vorn
