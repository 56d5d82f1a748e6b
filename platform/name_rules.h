// The rules for names that differ between the builds: what cuts a source
// path, what a stored name may not hold, device names, and which names the
// file system takes for the same entry. Pure functions of their text.
#ifndef VORN_PLATFORM_NAME_RULES_H
#define VORN_PLATFORM_NAME_RULES_H

#include <cstddef>

namespace vorn {

// Windows: ":" ends a drive prefix and so is a cut point of a source path.
bool colonIsPathCut();
// Windows: "\\" separates names as "/" does. POSIX: it is a name byte.
bool backslashIsSeparator();
// Characters that make a stored name unsafe besides "/" (Windows: "\\", ":").
bool isForbiddenNameChar(char c);
// Characters the system does not allow in a name at all, besides those:
// Windows: < > " | ? * and the control characters 1 to 31. POSIX: none.
bool isDisallowedNameChar(char c);
// Windows: a name the system takes for a device wherever it stands: CON,
// PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 and COM/LPT with a superscript 1, 2
// or 3, and the console's CONIN$ and CONOUT$, in any case, alone or before
// an extension ("nul.txt", "Com1.tar.gz", "conout$.log", also with spaces
// before the dot: "aux .c"). POSIX: none.
bool isReservedName(const char* name);
// Windows: a name the system would keep under another name, or cannot
// keep at all: one that ends in a dot or a space (the system drops them:
// "trail." would become "trail"; a name of dots and spaces alone would
// become nothing), or one that is not UTF-8 (it has no UTF-16 form).
// POSIX: none.
bool isUnholdableName(const char* name);

// Whether the system takes names that `foldName` folds alike for one
// entry in every directory (Windows); POSIX: no, only where a file system
// folds them (vfat, exFAT, a casefold directory), which the identity of
// what a name reaches tells.
bool namesFoldEverywhere();

// Bytes `foldName` may write for a name of `length` bytes, NUL included.
constexpr size_t foldedNameCapacity(size_t length) {
  return length + length / 2 + 1;
}
// Writes to `out` (foldedNameCapacity(strlen(name)) bytes) the form under
// which the file system takes two names for the same entry, and returns its
// length. POSIX: the name itself. Windows: without trailing dots and spaces
// (the system drops them), in upper case as the system compares names; an
// empty result means the system cannot hold the name at all (it is made of
// dots and spaces only).
size_t foldName(const char* name, char* out);

}  // namespace vorn

#endif
