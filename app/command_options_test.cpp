#include "app/command_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

// What a table's options recorded, in order.
std::vector<std::string> taken;

bool takeFlag(Command*, const char* value) {
  taken.push_back(value ? "flag=" + std::string(value) : "flag");
  return true;
}
bool takePattern(Command*, const char* value) {
  taken.push_back(value ? "pattern=" + std::string(value) : "pattern without value");
  return true;
}
bool takeSelect(Command*, const char* value) {
  taken.push_back(value ? "select=" + std::string(value) : "select");
  return true;
}
// Refuses the value "bad".
bool takeChecked(Command*, const char* value) {
  if (std::string(value) == "bad") return false;
  taken.push_back("checked=" + std::string(value));
  return true;
}

// A table such as later options make: one for both commands and the
// comparison with a value, a flag of creation only, a flag of extraction
// only, a value that may be refused.
const CommandOption kTable[] = {
    {"--pattern=", true, true, true, takePattern}, {"--flag", true, false, false, takeFlag},
    {"--select", false, true, false, takeSelect},  {"--checked=", true, false, true, takeChecked},
    {nullptr, false, false, false, nullptr},
};

enum Kind { kCreate, kExtract, kCompare };

struct Case {
  std::vector<const char*> after;  // the arguments after the directory
  Kind kind;
  int refused;  // index in argv, 0: none
  std::vector<std::string> taken;
  bool valueRefused = false;
};

OptionsRead read(const Case& c, const CommandOption* table, Command& command) {
  std::vector<char*> argv;
  if (c.kind == kCompare) {
    // vorn-list ARCHIVE DIR: the options start one place earlier.
    argv = {const_cast<char*>("vorn-list"), const_cast<char*>("arc"), const_cast<char*>("dir")};
    command.word = "vorn-list";
    command.extract = false;
    command.compare = true;
    command.firstOption = 3;
  } else {
    argv = {const_cast<char*>("vorn"), const_cast<char*>(c.kind == kExtract ? "x" : "a"),
            const_cast<char*>("arc"), const_cast<char*>("dir/")};
  }
  for (const char* a : c.after) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  if (c.kind != kCompare) {
    EXPECT_TRUE(parseCommand(static_cast<int>(argv.size()) - 1, argv.data(), &command));
  }
  taken.clear();
  return readCommandOptions(static_cast<int>(argv.size()) - 1, argv.data(), &command, table);
}

std::string shown(const Case& c) {
  std::string what = c.kind == kCompare ? "vorn-list" : c.kind == kExtract ? "x" : "a";
  for (const char* a : c.after) what += std::string(" '") + a + "'";
  return what;
}

TEST(ReadCommandOptions, TakesTheTablesOptionsAndStopsAtTheFirstOther) {
  const Case cases[] = {
      {{}, kCreate, 0, {}},
      {{}, kExtract, 0, {}},
      {{}, kCompare, 0, {}},
      {{"--flag"}, kCreate, 0, {"flag"}},
      {{"--pattern=*.o", "--flag", "--pattern="}, kCreate, 0, {"pattern=*.o", "flag", "pattern="}},
      {{"--pattern=a=b"}, kExtract, 0, {"pattern=a=b"}},
      {{"--pattern=a", "--pattern=b"}, kCompare, 0, {"pattern=a", "pattern=b"}},
      {{"--select"}, kExtract, 0, {"select"}},
      // An option of the other command is none of this one's.
      {{"--select"}, kCreate, 4, {}},
      {{"--pattern=x", "--flag"}, kExtract, 5, {"pattern=x"}},
      {{"--pattern=x", "--flag"}, kCompare, 4, {"pattern=x"}},
      // A flag matches whole, a name with "=" only with its "=".
      {{"--flag=1"}, kCreate, 4, {}},
      {{"--flagx"}, kCreate, 4, {}},
      {{"--pattern"}, kCreate, 4, {}},
      {{"--pat"}, kCreate, 4, {}},
      // A second directory, a word, "-": not options.
      {{"d2/"}, kCreate, 4, {}},
      {{"--flag", "d2/", "--flag"}, kCreate, 5, {"flag"}},
      {{"-"}, kExtract, 4, {}},
      {{""}, kCreate, 4, {}},
      {{"dir2"}, kCompare, 3, {}},
      // A refused value stops the reading there, and says it was the value.
      {{"--checked=ok", "--checked=bad", "--flag"}, kCreate, 5, {"checked=ok"}, true},
      {{"--checked=bad"}, kCompare, 3, {}, true},
  };
  for (const Case& c : cases) {
    Command command;
    OptionsRead r = read(c, kTable, command);
    EXPECT_EQ(r.refused, c.refused) << shown(c);
    EXPECT_EQ(r.valueRefused, c.valueRefused) << shown(c);
    EXPECT_EQ(taken, c.taken) << shown(c);
  }
}

// --exclude=PATTERN belongs to creation, extraction and the comparison;
// its patterns go to the command's set, a refused one (said) stops the
// reading. An extract command takes any other argument that does not start
// with "-" as a path in the archive.
TEST(ReadCommandOptions, TheProgramsOwnTable) {
  struct OwnCase {
    Case c;
    size_t patterns;
    std::vector<std::string> paths;
  };
  const OwnCase cases[] = {
      {{{}, kCreate, 0, {}}, 0, {}},
      {{{}, kExtract, 0, {}}, 0, {}},
      {{{"d2/"}, kCreate, 4, {}}, 0, {}},
      {{{"more", "-"}, kCreate, 4, {}}, 0, {}},
      {{{"--help"}, kCreate, 4, {}}, 0, {}},
      {{{"path/in/archive"}, kExtract, 0, {}}, 0, {"path/in/archive"}},
      {{{"a b", "--exclude=*.o", "./c/", "--exclude=d/"}, kExtract, 0, {}}, 2, {"a b", "./c/"}},
      {{{"a", "--help", "b"}, kExtract, 5, {}}, 0, {"a"}},
      {{{"-"}, kExtract, 4, {}}, 0, {}},
      {{{""}, kExtract, 4, {}}, 0, {}},
      {{{"path"}, kCompare, 3, {}}, 0, {}},
      {{{"--exclude=/"}, kExtract, 4, {}, true}, 0, {}},
      {{{"--exclude"}, kExtract, 4, {}}, 0, {}},
      {{{"--exclude"}, kCreate, 4, {}}, 0, {}},
      {{{"--exclude=*.o", "--exclude=.git", "--exclude=build/"}, kCreate, 0, {}}, 3, {}},
      {{{"--exclude=*.o", "d2/"}, kCreate, 5, {}}, 1, {}},
      {{{"--exclude=*.o"}, kCompare, 0, {}}, 1, {}},
      {{{"--exclude="}, kCreate, 4, {}, true}, 0, {}},
      {{{"--exclude=a", "--exclude=/"}, kCreate, 5, {}, true}, 1, {}},
      {{{"--exclude=./"}, kCompare, 3, {}, true}, 0, {}},
      {{{"--exclude=."}, kCreate, 4, {}, true}, 0, {}},
  };
  for (const OwnCase& o : cases) {
    Command command;
    const Case& c = o.c;
    OptionsRead r = read(c, kCommandOptions, command);
    EXPECT_EQ(r.refused, c.refused) << shown(c);
    EXPECT_EQ(r.valueRefused, c.valueRefused) << shown(c);
    EXPECT_EQ(command.excludes.size(), o.patterns) << shown(c);
    EXPECT_EQ(std::vector<std::string>(command.paths.begin(), command.paths.end()), o.paths)
        << shown(c);
  }
}

}  // namespace
}  // namespace vorn
