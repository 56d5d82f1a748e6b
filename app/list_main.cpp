// vorn-list: what an archive holds, and whether it is intact, without
// unpacking it.
#include <cstdio>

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

int listCommand(int argc, char** argv) {
  using namespace vorn;
  if (argc < 2) {
    std::fputs(kListUsage, stdout);
    return kExitUsage;
  }
  std::FILE* archive = openInputFile(argv[1]);
  if (!archive) return kExitCannotOpen;
  static ConsoleReporter console;
  return exitCodeOfReading(listArchive(archive, &console), argv[1]);
}

}  // namespace

int main(int argc, char** argv) {
  if (!vorn::prepareArguments(&argc, &argv)) return vorn::kExitUsage;
  int code = listCommand(argc, argv);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    vorn::reportLoss("cannot write the listing: %s", vorn::lastErrorText());
    if (code == vorn::kExitOk) code = vorn::kExitIncomplete;
  }
  vorn::flushConsole();
  return code;
}
