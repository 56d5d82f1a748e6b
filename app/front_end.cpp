/*
 * Runs one command from argv to exit code. runFrontEnd parses the word, archive name and
 * directory, reads the options after them, then the thread and quiet settings, and only then lets
 * runExtract or runCreate open the archive. Whatever is refused on the way returns early, so a bad
 * command line leaves an existing archive as it was. Both operations report through the one
 * `console`.
 */
#include "app/front_end.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/archive_streams.h"
#include "app/command_notes.h"
#include "app/command_options.h"
#include "app/exit_codes.h"
#include "app/quiet_setting.h"
#include "app/thread_setting.h"
#include "create/creation.h"
#include "extract/extraction.h"
#include "format/archive_format.h"
#include "platform/file_sizes.h"
#include "platform/machine_memory.h"
#include "platform/results.h"
#include "platform/streams.h"
#include "platform/thread_counts.h"
#include "report/console.h"
#include "report/progress.h"
#include "report/reporter.h"

namespace vorn {

namespace {

// Used when the command word is a single character, as in "a".
constexpr int32_t kDefaultLevel = 3;

// Where every operation's messages and verbose lines go.
ConsoleReporter console;

const char kBanner[] =
    "Vorn2 version 0 [18.11.2019 22:36]. File archiving utility.\n"
    "Archives directory trees into one stream, stored or as one solid zstd frame.\n"
    "Written front to back, so archives pass through pipes.\n"
    "\n";

const char kUsage[] =
    "Usage:\n"
    "\n"
    "  vorn a archive path/  -- concatenate files/subdirs at path into \"archive\"\n"
    "  vorn a - path/        -- output archive data to stdout\n"
    "  vorn a0 archive path/ -- store files uncompressed\n"
    "  vorn a3 archive path/ -- compress files with zstd level 3 (solid)\n"
    "\n"
    "!!! atm only a directory can be added to archive\n"
    "!!! last name without trailing slash is turned to \".\"\n"
    "!!! because wildcard support is not implemented yet\n"
    "\n"
    "  vorn x archive base -- extract files/dirs from archive to base\\\n"
    "  vorn x - base       -- extract from stdin to base\\\n"
    "\n"
    "Notes:\n"
    "\n"
    "1. File/dir attributes, streams, security info, timestamps are not preserved.\n"
    "Links/junctions are not preserved (added as what they point to).\n"
    "\n"
    "2. Extracted files or archive file at \"a\" command are overwritten without questions.\n"
    "\n"
    "3. vorn2 archive format uses signatures to terminate the files and data streams.\n"
    "Thus it's possible to edit the stored archive file, then still extract the archive.\n";

int runExtract(const Command& command, const PoolSettings& pool, const ThreadCounts& threads,
               bool quiet) {
  std::FILE* archive = openArchiveToRead(command.archiveName);
  if (!archive) return kExitCannotOpen;
  // The size is taken from the open stream, so progress can start only once the open has
  // succeeded.
  if (!quiet) startExtractionProgress(sizeOfStream(archive));
  // Borrows the paths and patterns held by `command`, which must stay unchanged until
  // extractArchive returns. Without path arguments the count is 0, which selects all entries.
  Selection selection{command.paths.data(), static_cast<uint32_t>(command.paths.size()),
                      &command.excludes};
  return exitCodeOfReading(extractArchive(archive, command.directory, &console, pool,
                                          static_cast<uint32_t>(threads.writers), &selection),
                           command.archiveName);
}

int runCreate(const Command& command, const ThreadCounts& threads, bool quiet) {
  // Before the open, which would truncate the file.
  if (refuseOverwriteByWord(command.word, command.archiveName)) return kExitCannotOpen;
  std::FILE* archive = openArchiveToWrite(command.archiveName);
  if (!archive) return kExitCannotOpen;
  // The notes wait for a successful open, so a command that fails there prints only its error.
  noteCommandWord(command.word, command.archiveName);
  noteDroppedName(command.directory);
  if (!quiet) startCreationProgress();
  const PatternSet* excludes = &command.excludes;
  // Only level 0 stores. A word such as "add" gets here too, because its tail "dd" converts to 0.
  CreationResult result =
      command.level == 0
          ? createStoredArchive(archive, command.directory, threads, &console, excludes)
          : createCompressedArchive(archive, command.directory, command.level, kZstdWindowLog,
                                    threads, &console, excludes);
  // The stream is flushed here rather than at exit so that a failed flush
  // is reported instead of being lost.
  if (result != CreationResult::kArchiveWriteFailed && flushStream(archive) != Outcome::kDone)
    result = CreationResult::kArchiveWriteFailed;
  // Ends with code 4 and not 2: the archive could be opened, and part of it may have been written.
  if (result == CreationResult::kArchiveWriteFailed) {
    reportLoss("cannot write archive %s: %s", command.archiveName, lastErrorText());
    return kExitIncomplete;
  }
  return result == CreationResult::kComplete ? kExitOk : kExitIncomplete;
}

}  // namespace

int32_t convertLevel(const char* text) {
  // long is 64 bits on Linux and 32 on Windows, which gives each build its
  // documented saturation; the low 32 bits are the level.
  long value = std::strtol(text, nullptr, 10);
  // Going through unsigned types drops the upper bits by plain wrapping. With a 64-bit long,
  // 4294967299 is 2^32 + 3 and becomes level 3.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
}

// Sets each field except `excludes` and `paths`, which readCommandOptions adds to, so a Command
// that is parsed into again keeps what those two already hold.
bool parseCommand(int argc, char** argv, Command* command) {
  if (argc < 3) return false;
  const char* word = argv[1];
  command->word = word;
  // Only the first character counts, and only as a lower-case x: the word "extract" starts with
  // "e" and creates.
  command->extract = word[0] == 'x';
  command->compare = false;
  // With no arguments after the directory this is at or past argc, and the option loop does not
  // run.
  command->firstOption = 4;
  // The level is what follows the first character: "a19" gives 19. A lone "a" needs the default,
  // since an empty tail would convert to 0 and store the files uncompressed.
  command->level = std::strlen(word) >= 2 ? convertLevel(word + 1) : kDefaultLevel;
  command->archiveName = argv[2];
  // An omitted base means the current directory, never the file-system root.
  command->directory = argc > 3 ? argv[3] : (command->extract ? "." : "./");
  return true;
}

int runFrontEnd(int argc, char** argv, const PoolSettings& pool) {
  Command command;
  if (!parseCommand(argc, argv, &command)) {
    std::fputs(kBanner, stdout);
    std::fputs(kUsage, stdout);
    return kExitUsage;
  }
  OptionsRead options = readCommandOptions(argc, argv, &command);
  // A refused value has already been explained, so reporting the argument here as well would give
  // a second and wrong reason.
  if (options.refused) {
    if (!options.valueRefused) reportRefusedArgument(command, argv[options.refused]);
    return kExitCannotOpen;
  }
  // Checked for every command, before the archive is opened, so that a bad
  // setting is never ignored and never costs an existing archive.
  int32_t threads;
  // A bad setting ends with code 1, while a refused argument above ends with code 2.
  if (!readThreadSetting(&threads)) return kExitUsage;
  bool quiet;
  if (!readQuietSetting(&quiet)) return kExitUsage;
  if (quiet) leaveOutVerboseLines();
  // The setting and the machine's memory together decide the counts. Creation gets the whole set,
  // extraction only the number of writers.
  const ThreadCounts counts = threadCountsFor(threads, physicalMemoryBytes());
  return command.extract ? runExtract(command, pool, counts, quiet)
                         : runCreate(command, counts, quiet);
}

}  // namespace vorn
