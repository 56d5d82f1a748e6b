// The ordered output: entries back in the order they came, texts whole,
// the bounds kept as the text ring wraps.
#include "extract/placing/ordered_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

OrderedOutput output;  // large: static storage

struct Step {
  char op;  // 't' add a text of `size` bytes, 'p' add a placing, 'o' pop and check
  uint32_t size;
  bool fits;  // for 't' and 'p'
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

std::string textOfSize(uint32_t size, uint32_t seed) {
  std::string text(size, '\0');
  for (uint32_t k = 0; k < size; ++k) text[k] = static_cast<char>('a' + (seed + k) % 26);
  return text;
}

constexpr uint32_t kHalf = kOutputTextBytes / 2;

TEST(OrderedOutput, EntriesComeBackInOrderAndTheRingWraps) {
  const Case cases[] = {
      {"texts and placings mixed",
       {{'t', 10, true},
        {'p', 0, true},
        {'t', 0, true},
        {'o', 0, true},
        {'o', 0, true},
        {'o', 0, true}}},
      {"a text too large for the ring", {{'t', kOutputTextBytes, false}, {'p', 0, true}}},
      {"the ring full, then room after a pop",
       {{'t', kHalf, true},
        {'t', kHalf - 2, true},
        {'t', 1, false},
        {'o', 0, true},
        {'t', kHalf - 1, true},
        {'t', 1, false},
        {'o', 0, true},
        {'o', 0, true},
        {'t', kOutputTextBytes - 1, true}}},
      {"a wrap skips the end of the ring",
       {{'t', kHalf + 100, true},
        {'t', kHalf / 2, true},
        {'o', 0, true},
        // The rest at the end cannot take it: it goes to the start.
        {'t', kHalf / 2 + 200, true},
        {'o', 0, true},
        {'o', 0, true},
        {'t', kOutputTextBytes - 1, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    output.reset();
    std::vector<std::string> expected;  // "" for a placing, else the text
    std::vector<uint32_t> placings;
    uint32_t seed = 0, nextPlacing = 7;
    for (const Step& step : c.steps) {
      if (step.op == 't') {
        std::string text = textOfSize(step.size, ++seed);
        EXPECT_EQ(output.hasRoom(1, text.size() + 1), step.fits) << step.size;
        ASSERT_EQ(output.addText(OrderedOutput::kLine, text.data(), text.size()), step.fits);
        if (step.fits) expected.push_back("t" + text);
      } else if (step.op == 'p') {
        ASSERT_EQ(output.addPlacing(nextPlacing), step.fits);
        expected.push_back("p" + std::to_string(nextPlacing++));
      } else {
        ASSERT_FALSE(output.empty());
        const OrderedOutput::Entry& entry = output.front();
        std::string got = entry.kind == OrderedOutput::kPlacing
                              ? "p" + std::to_string(entry.placing)
                              : "t" + std::string(output.textOf(entry));
        EXPECT_EQ(got, expected.front());
        expected.erase(expected.begin());
        output.pop();
      }
    }
    EXPECT_EQ(output.size(), expected.size());
  }
}

TEST(OrderedOutput, EntriesAreBoundedAndKeepTheirKinds) {
  output.reset();
  const OrderedOutput::Kind kinds[] = {OrderedOutput::kLoss, OrderedOutput::kNote,
                                       OrderedOutput::kLine};
  for (uint32_t k = 0; k < kOutputEntries; ++k) {
    if (k % 2)
      ASSERT_TRUE(output.addPlacing(k));
    else
      ASSERT_TRUE(output.addText(kinds[k % 3], "x", 1));
  }
  EXPECT_FALSE(output.hasRoom(1, 0));
  EXPECT_FALSE(output.addPlacing(0));
  EXPECT_FALSE(output.addText(OrderedOutput::kLine, "y", 1));
  // Around the ring several times: positions wrap and every entry keeps
  // its kind and its value.
  for (uint32_t k = 0; k < 3 * kOutputEntries; ++k) {
    const OrderedOutput::Entry& entry = output.front();
    if (k % 2) {
      ASSERT_EQ(entry.kind, OrderedOutput::kPlacing);
      ASSERT_EQ(entry.placing, k);
    } else {
      ASSERT_EQ(entry.kind, kinds[k % 3]);
      ASSERT_STREQ(output.textOf(entry), "x");
    }
    output.pop();
    uint32_t next = k + kOutputEntries;
    if (next % 2)
      ASSERT_TRUE(output.addPlacing(next));
    else
      ASSERT_TRUE(output.addText(kinds[next % 3], "x", 1));
  }
}

}  // namespace
}  // namespace vorn
