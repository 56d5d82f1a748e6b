#include "app/command_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

// What a table's options recorded, in order.
std::vector<std::string> taken;

void takeFlag(Command*, const char* value) {
  taken.push_back(value ? "flag=" + std::string(value) : "flag");
}
void takePattern(Command*, const char* value) {
  taken.push_back(value ? "pattern=" + std::string(value) : "pattern without value");
}
void takeSelect(Command*, const char* value) {
  taken.push_back(value ? "select=" + std::string(value) : "select");
}

// A table such as later options make: one for both commands with a value,
// a flag of creation only, a flag of extraction only.
const CommandOption kTable[] = {
    {"--pattern=", true, true, takePattern},
    {"--flag", true, false, takeFlag},
    {"--select", false, true, takeSelect},
    {nullptr, false, false, nullptr},
};

struct Case {
  std::vector<const char*> after;  // the arguments after the directory
  bool extract;
  int refused;  // index in argv, 0: none
  std::vector<std::string> taken;
};

int read(const Case& c, const CommandOption* table) {
  std::vector<char*> argv = {const_cast<char*>("vorn"), const_cast<char*>(c.extract ? "x" : "a"),
                             const_cast<char*>("arc"), const_cast<char*>("dir/")};
  for (const char* a : c.after) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  Command command;
  EXPECT_TRUE(parseCommand(static_cast<int>(argv.size()) - 1, argv.data(), &command));
  taken.clear();
  return readCommandOptions(static_cast<int>(argv.size()) - 1, argv.data(), &command, table);
}

TEST(ReadCommandOptions, TakesTheTablesOptionsAndStopsAtTheFirstOther) {
  const Case cases[] = {
      {{}, false, 0, {}},
      {{}, true, 0, {}},
      {{"--flag"}, false, 0, {"flag"}},
      {{"--pattern=*.o", "--flag", "--pattern="}, false, 0, {"pattern=*.o", "flag", "pattern="}},
      {{"--pattern=a=b"}, true, 0, {"pattern=a=b"}},
      {{"--select"}, true, 0, {"select"}},
      // An option of the other command is none of this one's.
      {{"--select"}, false, 4, {}},
      {{"--pattern=x", "--flag"}, true, 5, {"pattern=x"}},
      // A flag matches whole, a name with "=" only with its "=".
      {{"--flag=1"}, false, 4, {}},
      {{"--flagx"}, false, 4, {}},
      {{"--pattern"}, false, 4, {}},
      {{"--pat"}, false, 4, {}},
      // A second directory, a word, "-": not options.
      {{"d2/"}, false, 4, {}},
      {{"--flag", "d2/", "--flag"}, false, 5, {"flag"}},
      {{"-"}, true, 4, {}},
      {{""}, false, 4, {}},
  };
  for (const Case& c : cases) {
    std::string what = c.extract ? "x" : "a";
    for (const char* a : c.after) what += std::string(" '") + a + "'";
    EXPECT_EQ(read(c, kTable), c.refused) << what;
    EXPECT_EQ(taken, c.taken) << what;
  }
}

TEST(ReadCommandOptions, TheProgramsOwnTableRefusesEveryArgumentForNow) {
  const Case cases[] = {
      {{}, false, 0, {}},           {{}, true, 0, {}},
      {{"d2/"}, false, 4, {}},      {{"more", "-"}, false, 4, {}},
      {{"--help"}, false, 4, {}},   {{"path/in/archive"}, true, 4, {}},
      {{"--exclude"}, true, 4, {}},
  };
  for (const Case& c : cases) {
    std::string what = c.extract ? "x" : "a";
    for (const char* a : c.after) what += std::string(" '") + a + "'";
    EXPECT_EQ(read(c, kCommandOptions), c.refused) << what;
  }
}

}  // namespace
}  // namespace vorn
