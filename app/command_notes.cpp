#include "app/command_notes.h"

#include <cstring>

#include "create/tree_walker.h"
#include "format/archive_format.h"
#include "platform/directories.h"
#include "report/console.h"

namespace vorn {

namespace {

char root[kPathBufferSize];

}  // namespace

void noteCommandWord(const char* word, const char* archiveName) {
  if (word[0] == 'a') return;
  const char kOthers[] = "only a command word starting with \"x\" extracts, and vorn-list lists";
  if (std::strcmp(archiveName, "-") == 0)
    reportNote("note: the command word \"%s\" creates an archive on standard output; %s", word,
               kOthers);
  else
    reportNote(
        "note: the command word \"%s\" creates the archive %s (an existing file is overwritten); "
        "%s",
        word, archiveName, kOthers);
}

void noteDroppedName(const char* directory) {
  SourceCut cut = cutSourceArgument(directory, root);
  const char* dropped = directory + cut.droppedName;
  if (dropped[0] == '\0' || std::strcmp(dropped, ".") == 0) return;
  if (!isDirectoryPath(directory)) return;
  const char* archived = std::strcmp(root, ".") == 0 ? "the current directory" : root;
  reportNote(
      "note: archiving %s, not %s: the directory argument is cut at its last \"/\"; "
      "write %s/ to archive %s",
      archived, directory, directory, directory);
}

}  // namespace vorn
