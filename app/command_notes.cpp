/*
 * Checks a create command's word, archive name and directory against what exists on disk, and
 * prints a refusal or notes. runCreate has to call refuseOverwriteByWord before it opens the
 * archive: afterwards even a new file would already be there and look like one about to be
 * overwritten. The two notes follow once the open has succeeded.
 */
#include "app/command_notes.h"

#include <cstring>

#include "create/tree_walker.h"
#include "format/archive_format.h"
#include "platform/directories.h"
#include "report/console.h"

namespace vorn {

namespace {

// Filled by cutSourceArgument and read back within the same call of noteDroppedName, so two calls
// must not overlap.
char root[kPathBufferSize];

const char kOthers[] = "only a command word starting with \"x\" extracts, and vorn-list lists";

bool isStandardOutput(const char* archiveName) {
  return std::strcmp(archiveName, "-") == 0;
}

}  // namespace

bool refuseOverwriteByWord(const char* word, const char* archiveName) {
  // The name "-" is tested before the disk is asked, so a file that happens to be called "-"
  // causes no refusal.
  if (word[0] == 'a' || isStandardOutput(archiveName)) return false;
  PathType type = queryPathType(archiveName);
  if (type == PathType::kMissing || type == PathType::kDirectory) return false;
  reportNote(
      "the command word \"%s\" would overwrite the existing file %s (only a command word "
      "starting with \"a\" replaces an existing file); %s",
      word, archiveName, kOthers);
  return true;
}

void noteCommandWord(const char* word, const char* archiveName) {
  if (word[0] == 'a') return;
  if (isStandardOutput(archiveName))
    reportNote("note: the command word \"%s\" creates an archive on standard output; %s", word,
               kOthers);
  else
    reportNote(
        "note: the command word \"%s\" creates the archive %s; "
        "%s",
        word, archiveName, kOthers);
}

void noteDroppedName(const char* directory) {
  SourceCut cut = cutSourceArgument(directory, root);
  // An offset into the argument: for "src/lib" it leads to "lib", for "src/" to the closing null,
  // which means that nothing was dropped.
  const char* dropped = directory + cut.droppedName;
  if (dropped[0] == '\0' || std::strcmp(dropped, ".") == 0) return;
  PathType type = queryPathType(directory);
  if (type == PathType::kMissing) return;
  const char* archived = std::strcmp(root, ".") == 0 ? "the current directory" : root;
  if (type == PathType::kDirectory)
    reportNote(
        "note: archiving %s, not %s: the directory argument is cut at its last \"/\"; "
        "write %s/ to archive %s",
        archived, directory, directory, directory);
  else
    reportNote(
        "note: archiving %s, not %s alone: the directory argument is cut at its last \"/\", "
        "and only whole directories are archived",
        archived, directory);
}

}  // namespace vorn
