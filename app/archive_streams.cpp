#include "app/archive_streams.h"

#include <cstring>

#include "platform/results.h"
#include "platform/streams.h"
#include "report/console.h"

namespace vorn {

namespace {

// What differs between the two ways an archive goes.
struct Way {
  std::FILE* (*open)(const char* name);
  const char* cannot;    // "cannot ... archive NAME: REASON"
  const char* standard;  // the terminal refused, for "-"
  const char* named;     // the terminal refused, for a name (%s)
};

const Way kReading = {
    openInputFile, "open",
    "not reading an archive from a terminal: send standard input from a file or a pipe, or name "
    "the archive instead of \"-\"",
    "not reading an archive from a terminal: %s is a terminal; name the archive's file"};

// As tar and zstd do: an archive is no text for a person to read, and its
// bytes could drive the terminal.
const Way kWriting = {
    openOutputFile, "create",
    "not writing an archive to a terminal: send standard output to a file or a pipe, or name the "
    "archive instead of \"-\"",
    "not writing an archive to a terminal: %s is a terminal; name a file instead, or write \"-\" "
    "and send standard output to a file or a pipe"};

std::FILE* openArchive(const char* name, const Way& way) {
  std::FILE* archive = way.open(name);
  if (!archive) {
    reportNote("cannot %s archive %s: %s", way.cannot, name, lastErrorText());
    return nullptr;
  }
  // Reading one from a terminal would only wait for a person to type it.
  if (!streamIsTerminal(archive)) return archive;
  if (std::strcmp(name, "-") == 0)
    reportNote("%s", way.standard);
  else
    reportNote(way.named, name);
  return nullptr;
}

}  // namespace

std::FILE* openArchiveToRead(const char* name) {
  return openArchive(name, kReading);
}

std::FILE* openArchiveToWrite(const char* name) {
  return openArchive(name, kWriting);
}

}  // namespace vorn
