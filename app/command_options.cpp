#include "app/command_options.h"

#include <cstring>

#include "report/console.h"

namespace vorn {

namespace {

constexpr int kFirstOption = 4;

// Whether `argument` is `option`; `value` gets its value (null for a flag).
bool matches(const CommandOption& option, const char* argument, const char** value) {
  size_t length = std::strlen(option.name);
  if (length > 0 && option.name[length - 1] == '=') {
    if (std::strncmp(argument, option.name, length) != 0) return false;
    *value = argument + length;
    return true;
  }
  *value = nullptr;
  return std::strcmp(argument, option.name) == 0;
}

bool takeOption(const CommandOption* table, const char* argument, Command* command) {
  for (const CommandOption* option = table; option->name; ++option) {
    const char* value;
    if (!(command->extract ? option->extract : option->create)) continue;
    if (!matches(*option, argument, &value)) continue;
    option->take(command, value);
    return true;
  }
  return false;
}

}  // namespace

const CommandOption kCommandOptions[] = {
    {nullptr, false, false, nullptr},
};

int readCommandOptions(int argc, char** argv, Command* command, const CommandOption* table) {
  for (int i = kFirstOption; i < argc; ++i) {
    if (takeOption(table, argv[i], command)) continue;
    // What looks like an option is never taken for a path: a misspelt one
    // would otherwise be looked up in the archive.
    if (!command->extract || argv[i][0] == '-' || argv[i][0] == '\0') return i;
    command->paths.push_back(argv[i]);
  }
  return 0;
}

void reportRefusedArgument(const Command& command, const char* argument) {
  if (command.extract)
    reportNote(
        "the argument \"%s\" is not an option of an extract command (a path in the archive "
        "that starts with \"-\" is written ./%s)",
        argument, argument);
  else
    reportNote(
        "the argument \"%s\" is not an option: a create command archives one directory, the "
        "third argument; to archive several, archive a directory that holds them "
        "(--exclude=PATTERN leaves out the rest)",
        argument);
}

}  // namespace vorn
