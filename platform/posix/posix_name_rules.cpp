// Name rules of the POSIX build: "/" is the only separator, every other
// byte may stand in a name, and names are compared byte for byte.
#include <cstring>

#include "platform/name_rules.h"

namespace vorn {

bool colonIsPathCut() {
  return false;
}

bool backslashIsSeparator() {
  return false;
}

bool isForbiddenNameChar(char) {
  return false;
}

bool isDisallowedNameChar(char) {
  return false;
}

bool isReservedName(const char*) {
  return false;
}

bool isUnholdableName(const char*) {
  return false;
}

bool namesFoldEverywhere() {
  return false;
}

size_t foldName(const char* name, char* out) {
  size_t length = std::strlen(name);
  std::memcpy(out, name, length + 1);
  return length;
}

}  // namespace vorn
