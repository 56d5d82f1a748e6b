#include "select/path_pattern.h"

#include <cstdlib>
#include <cstring>

namespace vorn {

namespace {

constexpr size_t kNoStar = static_cast<size_t>(-1);

// The length of the well-formed UTF-8 sequence at `s` (at most `n`
// bytes), or 0 when it is not one.
size_t sequenceLength(const uint8_t* s, size_t n) {
  uint8_t b = s[0];
  if (b < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // the second byte's bounds
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return length;
}

bool isUtf8(const uint8_t* s, size_t n) {
  for (size_t i = 0; i < n;) {
    size_t length = sequenceLength(s + i, n - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// A text or a pattern, read a character (or a byte) at a time.
struct Units {
  const uint8_t* bytes;
  size_t length;
  bool utf8;

  // The length of the character at `at`, and its code point.
  size_t unitAt(size_t at, uint32_t* code) const {
    const uint8_t* s = bytes + at;
    if (!utf8 || s[0] < 0x80) {
      *code = s[0];
      return 1;
    }
    size_t n = sequenceLength(s, length - at);
    uint32_t value = s[0] & (0xFFu >> (n + 1));
    for (size_t i = 1; i < n; ++i) value = (value << 6) | (s[i] & 0x3Fu);
    *code = value;
    return n;
  }
  size_t unitLength(size_t at) const {
    uint32_t code;
    return unitAt(at, &code);
  }
};

bool inClass(const char* name, size_t length, uint32_t c, bool* known) {
  struct Class {
    const char* name;
    bool (*test)(uint32_t);
  };
  static const Class kClasses[] = {
      {"alnum", [](uint32_t c) { return (c | 32) - 'a' < 26 || c - '0' < 10; }},
      {"alpha", [](uint32_t c) { return (c | 32) - 'a' < 26; }},
      {"blank", [](uint32_t c) { return c == ' ' || c == '\t'; }},
      {"cntrl", [](uint32_t c) { return c < 32 || c == 127; }},
      {"digit", [](uint32_t c) { return c - '0' < 10; }},
      {"graph", [](uint32_t c) { return c > 32 && c < 127; }},
      {"lower", [](uint32_t c) { return c - 'a' < 26; }},
      {"print", [](uint32_t c) { return c >= 32 && c < 127; }},
      {"punct",
       [](uint32_t c) { return c > 32 && c < 127 && (c | 32) - 'a' >= 26 && c - '0' >= 10; }},
      {"space", [](uint32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }},
      {"upper", [](uint32_t c) { return c - 'A' < 26; }},
      {"xdigit", [](uint32_t c) { return c - '0' < 10 || (c | 32) - 'a' < 6; }},
  };
  for (const Class& k : kClasses) {
    if (std::strlen(k.name) == length && std::memcmp(k.name, name, length) == 0) {
      *known = true;
      return k.test(c);
    }
  }
  *known = false;
  return false;
}

class Matcher {
 public:
  Matcher(const Units& pattern, const Units& text, WildcardRules rules)
      : p_(pattern), t_(text), rules_(rules) {}

  bool run() {
    size_t pi = 0, ti = 0;
    size_t starP = kNoStar, starT = 0;
    while (ti < t_.length) {
      if (pi < p_.length && step(&pi, &ti)) continue;
      if (pi < p_.length && p_.bytes[pi] == '*') {
        while (pi < p_.length && p_.bytes[pi] == '*') ++pi;
        starP = pi;
        starT = ti;
        continue;
      }
      // A mismatch: the last star takes one more character, unless that
      // is a separator it may not cross (then no earlier star can either).
      if (starP == kNoStar) return false;
      if (rules_.pathname && t_.bytes[starT] == '/') return false;
      starT += t_.unitLength(starT);
      ti = starT;
      pi = starP;
    }
    while (pi < p_.length && p_.bytes[pi] == '*') ++pi;
    return pi == p_.length;
  }

 private:
  // Matches the pattern's element at *pi against the text's character at
  // *ti, and moves both past them; false (nothing moved) when they do not
  // match or the element is a star.
  bool step(size_t* pi, size_t* ti) {
    const uint8_t c = p_.bytes[*pi];
    uint32_t code;
    const size_t textUnit = t_.unitAt(*ti, &code);
    const bool separator = rules_.pathname && code == '/';
    if (c == '*') return false;
    if (c == '?') {
      if (separator) return false;
      ++*pi;
      *ti += textUnit;
      return true;
    }
    if (c == '[') {
      size_t end;
      bool matched;
      if (bracket(*pi, code, &end, &matched)) {
        if (!matched || separator) return false;
        *pi = end;
        *ti += textUnit;
        return true;
      }
    }
    size_t at = *pi;
    if (c == '\\' && rules_.escapes) {
      // A backslash that escapes nothing matches nothing, as in fnmatch.
      if (at + 1 == p_.length) return false;
      ++at;
    }
    uint32_t literal;
    const size_t unit = p_.unitAt(at, &literal);
    if (literal != code || unit != textUnit) return false;
    *pi = at + unit;
    *ti += textUnit;
    return true;
  }

  // One member character of a set at *q (escaped, or a `[.c.]` or `[=c=]`
  // symbol); false when the pattern ends first.
  bool member(size_t* q, uint32_t* code) {
    size_t at = *q;
    if (at >= p_.length) return false;
    const uint8_t* b = p_.bytes;
    if (b[at] == '[' && at + 1 < p_.length && (b[at + 1] == '.' || b[at + 1] == '=')) {
      const uint8_t mark = b[at + 1];
      if (at + 2 < p_.length) {
        size_t n = p_.unitAt(at + 2, code);
        size_t close = at + 2 + n;
        if (close + 1 < p_.length && b[close] == mark && b[close + 1] == ']') {
          *q = close + 2;
          return true;
        }
      }
    }
    if (b[at] == '\\' && rules_.escapes && at + 1 < p_.length) ++at;
    *q = at + p_.unitAt(at, code);
    return true;
  }

  // The set that starts at `open` ("["): false when it has no closing
  // "]" (the "[" is then an ordinary character); else `*end` is past it
  // and `*matched` says whether `c` is one of its characters.
  bool bracket(size_t open, uint32_t c, size_t* end, bool* matched) {
    const uint8_t* b = p_.bytes;
    size_t q = open + 1;
    bool negate = false;
    if (q < p_.length && (b[q] == '!' || b[q] == '^')) {
      negate = true;
      ++q;
    }
    bool found = false;
    bool broken = false;  // an unknown class matches nothing
    for (bool first = true;; first = false) {
      if (q >= p_.length) return false;
      if (b[q] == ']' && !first) {
        ++q;
        break;
      }
      if (b[q] == '[' && q + 1 < p_.length && b[q + 1] == ':') {
        size_t nameAt = q + 2;
        size_t close = nameAt;
        while (close + 1 < p_.length && !(b[close] == ':' && b[close + 1] == ']')) ++close;
        if (close + 1 < p_.length) {
          bool known;
          if (inClass(reinterpret_cast<const char*>(b + nameAt), close - nameAt, c, &known))
            found = true;
          if (!known) broken = true;
          q = close + 2;
          continue;
        }
      }
      uint32_t low;
      if (!member(&q, &low)) return false;
      uint32_t high = low;
      if (q + 1 < p_.length && b[q] == '-' && b[q + 1] != ']') {
        ++q;
        if (!member(&q, &high)) return false;
      }
      if (low <= c && c <= high) found = true;
    }
    *end = q;
    *matched = !broken && found != negate;
    return true;
  }

  Units p_;
  Units t_;
  WildcardRules rules_;
};

bool isEscapedAt(const char* s, size_t at) {
  size_t backslashes = 0;
  while (at > backslashes && s[at - backslashes - 1] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

}  // namespace

bool matchWildcards(const char* pattern, size_t patternLength, const char* text, size_t textLength,
                    WildcardRules rules) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pattern);
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  const bool utf8 = isUtf8(p, patternLength) && isUtf8(t, textLength);
  Matcher matcher(Units{p, patternLength, utf8}, Units{t, textLength, utf8}, rules);
  return matcher.run();
}

PatternSet::~PatternSet() {
  std::free(text_);
  std::free(patterns_);
}

bool PatternSet::reserve(size_t textBytes) {
  if (textUsed_ + textBytes > textCapacity_) {
    size_t capacity = textCapacity_ * 2 + textBytes + 64;
    char* grown = static_cast<char*>(std::realloc(text_, capacity));
    if (!grown) return false;
    text_ = grown;
    textCapacity_ = capacity;
  }
  if (count_ == capacity_) {
    size_t capacity = capacity_ * 2 + 8;
    Pattern* grown = static_cast<Pattern*>(std::realloc(patterns_, capacity * sizeof(Pattern)));
    if (!grown) return false;
    patterns_ = grown;
    capacity_ = capacity;
  }
  return true;
}

PatternAdded PatternSet::add(const char* pattern, PatternSyntax syntax) {
  const bool escapes = syntax == PatternSyntax::kBackslashEscapes;
  size_t length = std::strlen(pattern);
  if (length == 0) return PatternAdded::kEmpty;
  if (length > UINT32_MAX / 2 || !reserve(length)) return PatternAdded::kOutOfMemory;
  // The copy, with every separator a "/" and runs of them one.
  char* out = text_ + textUsed_;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = pattern[i];
    bool separator = c == '/' || (c == '\\' && !escapes);
    if (separator && !(escapes && isEscapedAt(pattern, i))) {
      if (n > 0 && out[n - 1] == '/' && !(escapes && isEscapedAt(out, n - 1))) continue;
      c = '/';
    }
    out[n++] = c;
  }
  if (escapes && isEscapedAt(out, n)) return PatternAdded::kLoneEscape;
  size_t start = 0;
  bool anchored = false;
  for (;;) {
    if (start < n && out[start] == '/') {
      start += 1;
    } else if (start + 1 < n && out[start] == '.' && out[start + 1] == '/') {
      start += 2;
    } else if (start + 1 == n && out[start] == '.') {
      start += 1;  // ".", "/." and "./.": the root again
    } else {
      break;
    }
    anchored = true;
  }
  bool directoriesOnly = false;
  while (n > start && out[n - 1] == '/' && !(escapes && isEscapedAt(out, n - 1))) {
    --n;
    directoriesOnly = true;
  }
  if (n == start) return PatternAdded::kOnlyRoot;
  // Any separator anchors, a trailing one included: "build/" is the
  // directory at the top, "build" any entry of that name.
  if (directoriesOnly || std::memchr(out + start, '/', n - start)) anchored = true;
  patterns_[count_++] =
      Pattern{static_cast<uint32_t>(textUsed_ + start), static_cast<uint32_t>(n - start), anchored,
              directoriesOnly, escapes};
  textUsed_ += n;
  return PatternAdded::kAdded;
}

bool PatternSet::excludes(const char* path, size_t nameOffset, bool isDirectory) const {
  const char* name = path + nameOffset;
  size_t nameLength = std::strlen(name);
  size_t pathLength = nameOffset + nameLength;
  for (size_t k = 0; k < count_; ++k) {
    const Pattern& p = patterns_[k];
    if (p.directoriesOnly && !isDirectory) continue;
    WildcardRules rules{true, p.escapes};
    const char* pattern = text_ + p.offset;
    bool matched = p.anchored ? matchWildcards(pattern, p.length, path, pathLength, rules)
                              : matchWildcards(pattern, p.length, name, nameLength, rules);
    if (matched) return true;
  }
  return false;
}

}  // namespace vorn
