// The arguments after the directory (or base): options of this program's
// own, read from a table, each into the Command, and for an extract
// command the paths of the entries to extract (any argument that is not
// an option and does not start with "-"). Anything else is refused
// before the archive is opened, so that an argument is never dropped in
// silence (a second directory would otherwise be left out of the archive
// with exit code 0).
//
// An option is added with a row of kCommandOptions: its name, the
// commands it belongs to, and what it sets in the Command.
#ifndef VORN_APP_COMMAND_OPTIONS_H
#define VORN_APP_COMMAND_OPTIONS_H

#include "app/front_end.h"

namespace vorn {

struct CommandOption {
  // Matched as a whole ("--flag"); a name that ends in "=" matches the
  // start of an argument, and the rest is the value ("--name=VALUE").
  const char* name;
  bool create;
  bool extract;
  bool compare;  // vorn-list ARCHIVE DIR
  // Records the option in `command`; `value` is null for a flag. False
  // when the value is refused, which it has said (a "vorn: " message).
  bool (*take)(Command* command, const char* value);
};

// This program's options, ended by a row whose name is null.
extern const CommandOption kCommandOptions[];

struct OptionsRead {
  int refused;        // index in argv of the first argument not taken; 0: none
  bool valueRefused;  // it is an option whose value was refused, and said so
};

// Walks argv[command->firstOption] on (the arguments after the directory)
// and takes each one that is an option of the command's kind in `table`,
// or, extracting, a path (into `paths`), up to the first that is neither
// or whose value is refused.
OptionsRead readCommandOptions(int argc, char** argv, Command* command,
                               const CommandOption* table = kCommandOptions);

// The refusal of `argument`, which is not an option of the command's kind.
void reportRefusedArgument(const Command& command, const char* argument);

}  // namespace vorn

#endif
