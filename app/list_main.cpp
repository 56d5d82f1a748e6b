// vorn-list: what an archive holds, and whether it is intact, without
// unpacking it.
#include <cstdio>

#include "app/archive_streams.h"
#include "app/command_options.h"
#include "app/exit_codes.h"
#include "app/front_end.h"
#include "app/thread_setting.h"
#include "compare/comparison.h"
#include "extract/extraction.h"
#include "platform/machine_memory.h"
#include "platform/results.h"
#include "platform/streams.h"
#include "platform/thread_counts.h"
#include "report/console.h"
#include "report/reporter.h"

namespace {

const char kListUsage[] =
    "Usage: vorn-list archive\n"
    "       vorn-list -        (the archive on standard input)\n"
    "       vorn-list archive dir [--exclude=PATTERN...]\n"
    "\n"
    "Prints one line per entry (a file's size in bytes and its path, a\n"
    "directory's path ending in \"/\") and the totals. The whole archive is\n"
    "decoded, so a damaged or truncated archive is reported and gives exit\n"
    "code 4; nothing is written.\n"
    "\n"
    "With a directory, compares the archive with the tree there instead, as\n"
    "\"vorn x archive dir\" would have made it, and prints one line per\n"
    "difference (\"missing: PATH\", \"type: PATH is ...\", \"differs: PATH\",\n"
    "\"extra: PATH\"); exit code 0 when they match, 1 when they differ. Each\n"
    "--exclude=PATTERN leaves out what matches on both sides: \"*.o\" or\n"
    "\".git\" by name at any depth, \"build/\" or \"src/gen/*.c\" by path from\n"
    "the top (a trailing \"/\": directories only).\n";

// "--help", and any other argument that starts with "-" but is not "-"
// itself, in the place of the archive or the directory (after them, one
// that is no option: see compareCommand).
bool asksForUsage(int argc, char** argv) {
  if (argc < 2) return true;
  for (int i = 1; i < argc && i < 3; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return true;
  return false;
}

int printUsage() {
  std::fputs(kListUsage, stdout);
  return vorn::kExitUsage;
}

// vorn-list ARCHIVE DIR [OPTION...]: the comparison.
int compareCommand(int argc, char** argv) {
  using namespace vorn;
  static Command command;
  command.word = "vorn-list";
  command.extract = false;
  command.compare = true;
  command.level = 0;
  command.archiveName = argv[1];
  command.directory = argv[2];
  command.firstOption = 3;
  OptionsRead options = readCommandOptions(argc, argv, &command);
  if (options.refused) {
    const char* refused = argv[options.refused];
    if (options.valueRefused) return kExitCannotOpen;
    // As before there were options: what looks like one asks for the usage.
    if (refused[0] == '-' && refused[1] != '\0') return printUsage();
    reportRefusedArgument(command, refused);
    return kExitCannotOpen;
  }
  int32_t threads;
  if (!readThreadSetting(&threads)) return kExitCannotOpen;
  std::FILE* archive = openArchiveToRead(command.archiveName);
  if (!archive) return kExitCannotOpen;
  static ConsoleReporter console;
  uint32_t readers = static_cast<uint32_t>(threadCountsFor(threads, physicalMemoryBytes()).readers);
  return exitCodeOfComparison(
      compareArchive(archive, command.directory, &command.excludes, readers, &console),
      command.archiveName);
}

int listCommand(int argc, char** argv) {
  using namespace vorn;
  if (asksForUsage(argc, argv)) return printUsage();
  if (argc >= 3) return compareCommand(argc, argv);
  std::FILE* archive = openArchiveToRead(argv[1]);
  if (!archive) return kExitCannotOpen;
  static ConsoleReporter console;
  return exitCodeOfReading(listArchive(archive, &console), argv[1]);
}

}  // namespace

int main(int argc, char** argv) {
  if (!vorn::prepareArguments(&argc, &argv)) return vorn::kExitUsage;
  int code = listCommand(argc, argv);
  // A reader that went away ends the program in finishOutput, quietly.
  if (int reason = vorn::finishOutput()) {
    vorn::reportLoss("cannot write the listing: %s", vorn::errorText(reason));
    if (code == vorn::kExitOk) code = vorn::kExitIncomplete;
  }
  vorn::flushConsole();
  return code;
}
