// vorn-list: what an archive holds, and whether it is intact, without
// unpacking it.
#include <cstdio>

#include "app/archive_streams.h"
#include "app/exit_codes.h"
#include "extract/extraction.h"
#include "platform/results.h"
#include "platform/streams.h"
#include "report/console.h"
#include "report/reporter.h"

namespace {

const char kListUsage[] =
    "Usage: vorn-list archive\n"
    "       vorn-list -        (the archive on standard input)\n"
    "\n"
    "Prints one line per entry (a file's size in bytes and its path, a\n"
    "directory's path ending in \"/\") and the totals. The whole archive is\n"
    "decoded, so a damaged or truncated archive is reported and gives exit\n"
    "code 4; nothing is written.\n";

// "--help", and any other argument that starts with "-" but is not "-"
// itself: this program has no options.
bool asksForUsage(int argc, char** argv) {
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return true;
  return false;
}

int listCommand(int argc, char** argv) {
  using namespace vorn;
  if (asksForUsage(argc, argv)) {
    std::fputs(kListUsage, stdout);
    return kExitUsage;
  }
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
