/*
 * Checks which files a ComparisonPlan keeps, and under which stream numbers and directories.
 * Replay plays the caller's part: it builds full paths from the directories it has open and hands
 * out stream numbers in order, while planned() turns the result into strings such as "3 d/e/b" to
 * compare.
 */
#include "compare/comparison_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extract/replay/made_entries.h"

namespace vorn {
namespace {

// Drives the plan as the replay does: directories in, files, directories out.
struct Replay {
  ComparisonPlan& plan;
  MadeEntries made;
  ListingRecord record;
  std::vector<std::string> open;  // the paths of the open directories
  uint32_t stream = 0;

  // Paths start with ".", the base the tests give to setUp, which the plan cuts off again.
  std::string pathOf(const char* name) {
    return (open.empty() ? std::string(".") : open.back()) + "/" + name;
  }
  void name(const char* n) {
    std::strcpy(record.name, n);
    record.nameLength = static_cast<uint32_t>(std::strlen(n));
  }
  void directory(const char* n) {
    name(n);
    std::string path = pathOf(n);
    plan.makeDirectory(nullptr, made, record, path.c_str());
    open.push_back(path);
  }
  void file(const char* n) {
    name(n);
    plan.placeFile(nullptr, made, record, pathOf(n).c_str(), stream++, nullptr);
  }
  // Uses up a stream number without placing a file, so the numbers after it show a gap.
  void refused() { plan.keep(stream++); }
  void leave() {
    plan.closeDirectory(nullptr, nullptr, nullptr);
    open.pop_back();
  }
};

std::vector<std::string> planned(const ComparisonPlan& plan) {
  std::vector<std::string> out;
  for (size_t i = 0; i < plan.files(); ++i) {
    const ComparisonPlan::File& f = plan.file(i);
    std::string dir = plan.directoryPath(f.directory);
    out.push_back(std::to_string(f.stream) + " " + (dir.empty() ? "" : dir + "/") + plan.name(f));
  }
  return out;
}

TEST(ComparisonPlan, EachFileItsStreamAndDirectory) {
  ComparisonPlan plan;
  plan.setUp(".", nullptr);
  Replay r{plan, {}, {}, {}};
  r.file("top");
  r.directory("d");
  r.file("a");
  r.refused();  // its stream is taken, and it is not compared
  r.directory("e");
  r.file("b");
  r.leave();
  r.file("c");
  r.leave();
  r.file("z");
  EXPECT_FALSE(plan.outOfMemory());
  // Stream 2 went to the refused record, so "b" has 3.
  EXPECT_EQ(planned(plan), (std::vector<std::string>{"0 top", "1 d/a", "3 d/e/b", "4 d/c", "5 z"}));
}

TEST(ComparisonPlan, WhatThePatternsLeaveOutIsNotPlanned) {
  PatternSet excludes;
  ASSERT_EQ(excludes.add("*.o", PatternSyntax::kBackslashEscapes), PatternAdded::kAdded);
  ASSERT_EQ(excludes.add("d/skip/", PatternSyntax::kBackslashEscapes), PatternAdded::kAdded);
  ComparisonPlan plan;
  plan.setUp(".", &excludes);
  Replay r{plan, {}, {}, {}};
  r.file("x.o");
  r.directory("d");
  r.directory("skip");
  r.file("inner");  // below a directory left out
  r.directory("deeper");
  r.file("more");
  r.leave();
  r.leave();
  r.file("kept");
  r.file("skip");  // a file: the pattern takes directories only
  r.leave();
  // "x.o", "inner" and "more" took streams 0 to 2 though none is planned, so "kept" has 3.
  EXPECT_EQ(planned(plan), (std::vector<std::string>{"3 d/kept", "4 d/skip"}));
  // Set up again, it starts anew.
  plan.setUp(".", nullptr);
  // A new Replay counts streams from 0 again, and without patterns "x.o" is now planned.
  Replay again{plan, {}, {}, {}};
  again.file("x.o");
  EXPECT_EQ(planned(plan), (std::vector<std::string>{"0 x.o"}));
}

}  // namespace
}  // namespace vorn
