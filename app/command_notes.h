// Notes on a create command line that may not do what was meant: both
// are "vorn: note: " lines on standard error, not losses.
#ifndef VORN_APP_COMMAND_NOTES_H
#define VORN_APP_COMMAND_NOTES_H

namespace vorn {

// Every command word that does not start with "x" creates, so a word
// meant to extract or list ("t", "l", "-x", "--help") overwrites the
// archive: a word that does not start with "a" gets a note that says so.
void noteCommandWord(const char* word, const char* archiveName);

// The directory argument is cut at its last separator, so "project"
// archives the current directory: when the name that the cut drops is an
// existing directory (other than "."), a note says what is archived and how
// to name that directory instead.
void noteDroppedName(const char* directory);

}  // namespace vorn

#endif
