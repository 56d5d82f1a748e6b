/*
 * Checks the parsing of a thread count and the default count against tables of inputs and expected
 * results, without touching the environment.
 */
#include "app/thread_setting.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorn {
namespace {

struct CountCase {
  const char* text;
  int32_t count;  // 0: refused
};

// The refused numbers sit around the upper limit and around integer overflow: 4294967300 is 2^32 +
// 4, so a parser that wrapped at 32 bits would take it for 4.
TEST(ParseThreadCount, DigitsFromOneToSixtyFour) {
  const CountCase cases[] = {
      {"1", 1},
      {"4", 4},
      {"9", 9},
      {"10", 10},
      {"63", 63},
      {"64", 64},
      {"01", 1},
      {"0004", 4},
      {"00064", 64},
      {"", 0},
      {"0", 0},
      {"00", 0},
      {"65", 0},
      {"99", 0},
      {"100", 0},
      {"640", 0},
      {"+4", 0},
      {"-4", 0},
      {" 4", 0},
      {"4 ", 0},
      {"\t4", 0},
      {"4\n", 0},
      {"4x", 0},
      {"x4", 0},
      {"4.0", 0},
      {"0x4", 0},
      {"1e1", 0},
      {"٤", 0},
      {"4294967300", 0},
      {"99999999999999999999", 0},  // would overflow any integer type
      {"00000000000000000000000000000000000000000000000000000000000000000008", 8},
  };
  // The quotes in the failure message make an empty text or stray white space visible.
  for (const CountCase& c : cases)
    EXPECT_EQ(parseThreadCount(c.text), c.count) << '"' << c.text << '"';
}

TEST(DefaultThreadCount, EveryProcessorUpToSixtyFour) {
  const int32_t cases[][2] = {{-1, 1}, {0, 1},   {1, 1},   {2, 2},   {4, 4},
                              {5, 5},  {15, 15}, {64, 64}, {65, 64}, {256, 64}};
  for (const auto& c : cases) EXPECT_EQ(defaultThreadCount(c[0]), c[1]) << c[0];
}

}  // namespace
}  // namespace vorn
