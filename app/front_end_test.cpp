/*
 * Pins down how parseCommand splits argv into a Command and how convertLevel reads a level. The
 * tests only parse: no archive is opened and no option is read, so the names "arc" and "dir/" need
 * not exist. The expected levels follow strtol, which skips leading white space, accepts a sign
 * and stops at the first character that is no digit.
 */
#include "app/front_end.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vorn {
namespace {

struct WordCase {
  const char* word;
  bool extract;
  int32_t level;
};

// The tail of the word decides the level: "add" leaves "dd", which holds no number and gives 0,
// not the default 3, while "a5x" stops at the "x" and gives 5.
TEST(ParseCommand, CommandWordGivesOperationAndLevel) {
  const WordCase cases[] = {
      {"a", false, 3},       {"a3", false, 3},   {"a0", false, 0},
      {"a19", false, 19},    {"q", false, 3},    {"add", false, 0},
      {"extract", false, 0}, {"a-1", false, -1}, {"a+7", false, 7},
      {"a 12", false, 12},   {"a5x", false, 5},  {"x", true, 3},
      {"x5", true, 5},       {"x9", true, 9},    {"xyz", true, 0},
      {"X", false, 3},  // only a lower-case x extracts
  };
  for (const WordCase& c : cases) {
    // argv holds non-const pointers, so the literals are cast; that works because parseCommand
    // only reads the text.
    char* argv[] = {const_cast<char*>("vorn"), const_cast<char*>(c.word), const_cast<char*>("arc"),
                    const_cast<char*>("dir/"), nullptr};
    Command command;
    ASSERT_TRUE(parseCommand(4, argv, &command)) << c.word;
    EXPECT_STREQ(command.word, c.word);
    EXPECT_EQ(command.extract, c.extract) << c.word;
    EXPECT_EQ(command.level, c.level) << c.word;
    EXPECT_STREQ(command.archiveName, "arc");
    EXPECT_STREQ(command.directory, "dir/");
  }
}

// Counts 1 and 2 are both below the 3 that program name, command word and archive name need.
TEST(ParseCommand, TooFewArguments) {
  char* argv[] = {const_cast<char*>("vorn"), const_cast<char*>("a"), nullptr};
  Command command;
  EXPECT_FALSE(parseCommand(1, argv, &command));
  EXPECT_FALSE(parseCommand(2, argv, &command));
}

TEST(ParseCommand, DirectoryDefaultsAndExtraArguments) {
  char* create[] = {const_cast<char*>("vorn"), const_cast<char*>("a0"), const_cast<char*>("-"),
                    nullptr};
  // One Command serves all three parses, as parseCommand sets the directory anew each time.
  Command command;
  ASSERT_TRUE(parseCommand(3, create, &command));
  EXPECT_STREQ(command.directory, "./");
  EXPECT_STREQ(command.archiveName, "-");

  char* extract[] = {const_cast<char*>("vorn"), const_cast<char*>("x"), const_cast<char*>("arc"),
                     nullptr};
  ASSERT_TRUE(parseCommand(3, extract, &command));
  EXPECT_STREQ(command.directory, ".");

  // What follows the third is not the command word's grammar: options,
  // read by readCommandOptions (command_options.h).
  char* extra[] = {const_cast<char*>("vorn"), const_cast<char*>("a"),    const_cast<char*>("arc"),
                   const_cast<char*>("src/"), const_cast<char*>("more"), nullptr};
  ASSERT_TRUE(parseCommand(5, extra, &command));
  EXPECT_STREQ(command.directory, "src/");
}

// These numbers fit in 32 bits, so the results are the same whatever the width of long.
TEST(ConvertLevel, LikeStrtolInBaseTen) {
  EXPECT_EQ(convertLevel(""), 0);
  EXPECT_EQ(convertLevel("abc"), 0);
  EXPECT_EQ(convertLevel("  \t42"), 42);
  EXPECT_EQ(convertLevel("-22"), -22);
  EXPECT_EQ(convertLevel("+22rest"), 22);
  EXPECT_EQ(convertLevel("2147483647"), 2147483647);
  EXPECT_EQ(convertLevel("-2147483648"), INT32_MIN);
}

// Carries one expectation for each width of long, since the results part once a number needs more
// than 32 bits.
struct LongCase {
  const char* text;
  int32_t level64;  // 64-bit conversion, low 32 bits kept
  int32_t level32;  // 32-bit conversion with saturation
};

TEST(ConvertLevel, DigitsBeyondThirtyTwoBits) {
  // In 64 bits, 99999999999 keeps its low half 0x4876E7FF, which is 1215752191. The low half of
  // 2^63 - 1 is all ones and reads as -1; that of -2^63 is all zeros and reads as 0.
  const LongCase cases[] = {
      {"2147483648", INT32_MIN, INT32_MAX},  // 2^31 changes sign in the low bits
      {"4294967296", 0, INT32_MAX},          // 2^32: a stored archive
      {"4294967299", 3, INT32_MAX},
      {"99999999999", 1215752191, INT32_MAX},  // 0x174876E7FF
      {"-4294967297", -1, INT32_MIN},
      {"9223372036854775807", -1, INT32_MAX},
      {"9223372036854775808", -1, INT32_MAX},  // saturates at 2^63 - 1
      {"99999999999999999999999", -1, INT32_MAX},
      {"-9223372036854775808", 0, INT32_MIN},
      {"-9223372036854775809", 0, INT32_MIN},  // saturates at -2^63
  };
  // The Linux build converts in 64 bits (its long), the Windows build in 32.
  const bool wide = sizeof(long) == 8;
  // A run checks only the column for its own width of long, so a change to convertLevel needs a
  // run on both kinds of build.
  for (const LongCase& c : cases)
    EXPECT_EQ(convertLevel(c.text), wide ? c.level64 : c.level32) << c.text;
}

}  // namespace
}  // namespace vorn
