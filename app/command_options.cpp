/*
 * Sorts the arguments after the directory into options, paths to extract and refusals.
 * readCommandOptions hands each argument to takeOption, which looks for a row that belongs to the
 * command's kind and matches, then lets that row's take function store the value in the Command.
 * The first argument that is not taken ends the walk. A refused value has had its message by then,
 * while an argument that is no option is left for the caller to report through
 * reportRefusedArgument.
 */
#include "app/command_options.h"

#include <cstring>

#include "platform/name_rules.h"
#include "report/console.h"
#include "select/path_pattern.h"

namespace vorn {

namespace {

// Whether `argument` is `option`; `value` gets its value (null for a flag).
bool matches(const CommandOption& option, const char* argument, const char** value) {
  size_t length = std::strlen(option.name);
  // For "--exclude=" the length is 10, so "--exclude=*.o" matches on its first 10 characters and
  // the value points at "*.o" inside the argument itself. "--exclude" without the "=" does not
  // match.
  if (length > 0 && option.name[length - 1] == '=') {
    if (std::strncmp(argument, option.name, length) != 0) return false;
    *value = argument + length;
    return true;
  }
  *value = nullptr;
  return std::strcmp(argument, option.name) == 0;
}

bool ofThisCommand(const CommandOption& option, const Command& command) {
  // Tested first, because a comparison that leaves `extract` false would otherwise be given the
  // options of creation.
  if (command.compare) return option.compare;
  return command.extract ? option.extract : option.create;
}

// A refused value is kept apart from a non-option, so that an extract command does not go on to
// take the argument for a path.
enum class Taken { kTaken, kNotAnOption, kValueRefused };

// The first row that fits wins, and the loop ends only at the row whose name is null, which every
// table therefore needs.
Taken takeOption(const CommandOption* table, const char* argument, Command* command) {
  for (const CommandOption* option = table; option->name; ++option) {
    const char* value;
    if (!ofThisCommand(*option, *command)) continue;
    if (!matches(*option, argument, &value)) continue;
    return option->take(command, value) ? Taken::kTaken : Taken::kValueRefused;
  }
  return Taken::kNotAnOption;
}

// A pattern that is refused is refused before anything is opened: one
// that matches nothing, or only what is never an entry, is a slip.
bool takeExclude(Command* command, const char* value) {
  // Where the backslash separates names it cannot also escape characters, so the platform decides
  // the syntax.
  PatternSyntax syntax = backslashIsSeparator() ? PatternSyntax::kBackslashSeparates
                                                : PatternSyntax::kBackslashEscapes;
  switch (command->excludes.add(value, syntax)) {
    case PatternAdded::kAdded:
      return true;
    case PatternAdded::kEmpty:
      reportNote(
          "the argument \"--exclude=\" gives no pattern: an empty pattern leaves out nothing");
      break;
    case PatternAdded::kOnlyRoot:
      reportNote(
          "the pattern \"%s\" of --exclude= names the directory itself, which is not an entry: a "
          "pattern names what lies below it (name, dir/, path/to/name)",
          value);
      break;
    case PatternAdded::kLoneEscape:
      reportNote(
          "the pattern \"%s\" of --exclude= ends in a backslash that escapes nothing: write \\\\ "
          "for a backslash",
          value);
      break;
    case PatternAdded::kOutOfMemory:
      reportNote("out of memory for the patterns of --exclude=");
      break;
  }
  // Each refusing case has printed its message before it breaks to here.
  return false;
}

}  // namespace

const CommandOption kCommandOptions[] = {
    {"--exclude=", true, true, true, takeExclude},
    {nullptr, false, false, false, nullptr},
};

OptionsRead readCommandOptions(int argc, char** argv, Command* command,
                               const CommandOption* table) {
  for (int i = command->firstOption; i < argc; ++i) {
    switch (takeOption(table, argv[i], command)) {
      case Taken::kTaken:
        break;
      case Taken::kNotAnOption:
        // What looks like an option is never taken for a path: a misspelt
        // one would otherwise be looked up in the archive.
        if (!command->extract || command->compare || argv[i][0] == '-' || argv[i][0] == '\0')
          return OptionsRead{i, false};
        // Stores the pointer and not a copy, so argv has to outlive the use of the paths.
        command->paths.push_back(argv[i]);
        break;
      case Taken::kValueRefused:
        return OptionsRead{i, true};
    }
  }
  // Index 0 can stand for "none" because argv[0] is the program's name and is never read as an
  // option.
  return OptionsRead{0, false};
}

// The extract message shows the way out: "-x" is to be written "./-x", which no longer starts with
// "-" and so is taken as a path.
void reportRefusedArgument(const Command& command, const char* argument) {
  if (command.compare)
    reportNote(
        "the argument \"%s\" is not an option: vorn-list compares the archive with one "
        "directory, the second argument",
        argument);
  else if (command.extract)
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
