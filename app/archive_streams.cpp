#include "app/archive_streams.h"

#include <cstring>

#include "platform/results.h"
#include "platform/streams.h"
#include "report/console.h"

namespace vorn {

namespace {

bool isStandardStream(const char* name) {
  return std::strcmp(name, "-") == 0;
}

}  // namespace

std::FILE* openArchiveToRead(const char* name) {
  std::FILE* archive = openInputFile(name);
  if (!archive) {
    reportNote("cannot open archive %s: %s", name, lastErrorText());
    return nullptr;
  }
  // Nobody types an archive: reading one from a terminal would only wait.
  if (!streamIsTerminal(archive)) return archive;
  if (isStandardStream(name))
    reportNote(
        "not reading an archive from a terminal: send standard input from a file or a pipe, "
        "or name the archive instead of \"-\"");
  else
    reportNote("not reading an archive from a terminal: %s is a terminal; name the archive's file",
               name);
  return nullptr;
}

std::FILE* openArchiveToWrite(const char* name) {
  std::FILE* archive = openOutputFile(name);
  if (!archive) {
    reportNote("cannot create archive %s: %s", name, lastErrorText());
    return nullptr;
  }
  // As tar and zstd do: an archive is no text for a person to read, and
  // its bytes could drive the terminal.
  if (!streamIsTerminal(archive)) return archive;
  if (isStandardStream(name))
    reportNote(
        "not writing an archive to a terminal: send standard output to a file or a pipe, "
        "or name the archive instead of \"-\"");
  else
    reportNote(
        "not writing an archive to a terminal: %s is a terminal; name a file instead, or write "
        "\"-\" and send standard output to a file or a pipe",
        name);
  return nullptr;
}

}  // namespace vorn
