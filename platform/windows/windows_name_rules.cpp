// Name rules of the Windows build: drive prefixes, the characters a name
// cannot hold, device names, and names compared without case.
#include <windows.h>

#include <cstring>

#include "platform/name_rules.h"

namespace vorn {

namespace {

char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool startsWithUpper(const char* name, const char* upper) {
  for (; *upper; ++name, ++upper)
    if (asciiUpper(*name) != *upper) return false;
  return true;
}

// UTF-8 bytes folded per call of the system's case mapping: small enough
// for a buffer on the stack, so that folding never fails.
constexpr size_t kFoldChunkBytes = 64;

// Upper case of `count` bytes of UTF-8 at `in`, written to `out`, which has
// room for `room` bytes; returns the bytes written. Bytes that are not
// UTF-8 are copied, with only ASCII letters raised.
size_t foldChunk(const char* in, size_t count, char* out, size_t room) {
  bool ascii = true;
  for (size_t i = 0; i < count && ascii; ++i) ascii = static_cast<unsigned char>(in[i]) < 0x80;
  if (!ascii) {
    wchar_t wide[kFoldChunkBytes];
    wchar_t upper[kFoldChunkBytes];
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in, static_cast<int>(count),
                                    wide, kFoldChunkBytes);
    int raised = units > 0 ? LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide, units,
                                           upper, kFoldChunkBytes, nullptr, nullptr, 0)
                           : 0;
    int bytes = raised > 0 ? WideCharToMultiByte(CP_UTF8, 0, upper, raised, out,
                                                 static_cast<int>(room), nullptr, nullptr)
                           : 0;
    if (bytes > 0) return static_cast<size_t>(bytes);
  }
  size_t copied = count <= room ? count : room;  // the capacity bound makes this count
  for (size_t i = 0; i < copied; ++i) out[i] = asciiUpper(in[i]);
  return copied;
}

}  // namespace

bool colonIsPathCut() {
  return true;
}

bool backslashIsSeparator() {
  return true;
}

bool isForbiddenNameChar(char c) {
  return c == '\\' || c == ':';
}

bool isDisallowedNameChar(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return (byte >= 1 && byte <= 31) || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' ||
         c == '*';
}

bool isReservedName(const char* name) {
  size_t base = 0;
  while (name[base] != '\0' && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  if (base == 3)
    return startsWithUpper(name, "CON") || startsWithUpper(name, "PRN") ||
           startsWithUpper(name, "AUX") || startsWithUpper(name, "NUL");
  if (base == 6 && startsWithUpper(name, "CONIN$")) return true;
  if (base == 7 && startsWithUpper(name, "CONOUT$")) return true;
  bool port = base >= 4 && (startsWithUpper(name, "COM") || startsWithUpper(name, "LPT"));
  if (port && base == 4) return name[3] >= '1' && name[3] <= '9';
  // Superscript one, two and three (U+00B9, U+00B2, U+00B3) in UTF-8.
  if (port && base == 5 && name[3] == '\xC2')
    return name[4] == '\xB9' || name[4] == '\xB2' || name[4] == '\xB3';
  return false;
}

bool isUnholdableName(const char* name) {
  size_t length = std::strlen(name);
  if (length == 0) return false;
  if (name[length - 1] == '.' || name[length - 1] == ' ') return true;
  // The system's own conversion decides, as it does for every path.
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, static_cast<int>(length), nullptr,
                             0) <= 0;
}

bool namesFoldEverywhere() {
  return true;
}

size_t foldName(const char* name, char* out) {
  size_t length = std::strlen(name);
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  // Upper case never needs more than half as many bytes again (a two-byte
  // letter whose capital takes three), which foldedNameCapacity grants.
  size_t room = foldedNameCapacity(length) - 1;
  size_t written = 0;
  for (size_t at = 0; at < length;) {
    size_t end = at + kFoldChunkBytes < length ? at + kFoldChunkBytes : length;
    // Cut before a character, never inside one.
    size_t cut = end;
    while (cut > at && cut < length && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;
    if (cut > at) end = cut;
    written += foldChunk(name + at, end - at, out + written, room - written);
    at = end;
  }
  out[written] = '\0';
  return written;
}

}  // namespace vorn
