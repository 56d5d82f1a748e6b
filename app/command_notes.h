// What a create command line may not mean: a command word that does not
// start with "a", a directory argument whose last name is dropped. Notes
// are "vorn: note: " lines on standard error, not losses; a refusal is a
// "vorn: " line, and the command stops before the archive is opened.
#ifndef VORN_APP_COMMAND_NOTES_H
#define VORN_APP_COMMAND_NOTES_H

namespace vorn {

// Every command word that does not start with "x" creates, so a word
// meant to extract or list ("t", "l", "-x", "--help") would overwrite the
// archive it names: such a word naming anything that exists and is not a
// directory (a file, a device: what an open for writing would truncate or
// write over) is refused, with a message that says so; true then. Only a
// word starting with "a" replaces an existing file.
bool refuseOverwriteByWord(const char* word, const char* archiveName);

// A word that does not start with "a", making a new file or writing to
// standard output, gets a note that it creates.
void noteCommandWord(const char* word, const char* archiveName);

// The directory argument is cut at its last separator, so "project"
// archives the current directory: when the name that the cut drops exists
// (other than "."), a note says what is archived instead: for a directory,
// how to name it; for anything else (a file), that only whole directories
// are archived.
void noteDroppedName(const char* directory);

}  // namespace vorn

#endif
