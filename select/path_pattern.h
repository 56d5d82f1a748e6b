// Shell wildcard patterns that select entries by their place in an
// archive's tree, the same on every build: the archive a pattern shapes
// must not depend on the system that wrote it.
//
// What callers may rely on:
//  - Wildcards: `*` any run of characters, `?` one character, `[...]` one
//    character of a set (`[!...]` or `[^...]` one not in it; ranges `a-z`
//    by code point; the classes `[:alpha:]`, `[:digit:]` and the other ten
//    POSIX classes, which hold ASCII characters only; `[.c.]` and `[=c=]`
//    stand for the character c). A `[` without its `]` is an ordinary
//    character. Nothing else is special: `*` matches a leading dot.
//  - Characters: a text and a pattern that are both valid UTF-8 are
//    matched a character at a time; where either is not, both are matched
//    a byte at a time (as the C library's fnmatch does in a UTF-8 locale).
//    No case folding and no normalisation: two spellings are two names.
//  - Syntax (`PatternSyntax`): with kBackslashEscapes `\` makes the next
//    character ordinary (`\*`, `\[`, `\\`), inside a set too; with
//    kBackslashSeparates (the Windows build's) `\` is a separator, as `/`
//    is, and nothing escapes: `[*]` is a literal star.
//  - Patterns are normalised when added: every leading `/` and `./` is
//    dropped, runs of `/` are one, and a trailing `/` (one or more) is
//    dropped and makes the pattern match directories only. A pattern that
//    held a `/` anywhere (leading, inside or trailing) is anchored: it
//    matches an entry's whole path from the archive's root (`build/` the
//    directory build at the top only), and its `*`, `?` and sets never
//    match a `/` (fnmatch's FNM_PATHNAME). Any other pattern matches an
//    entry's name at any depth (`build` every entry of that name).
//  - Refused (`PatternAdded`): the empty pattern; one that names only the
//    archived directory itself ("/", "./", ".", "/."), which is never an
//    entry; and, with kBackslashEscapes, one that ends in a backslash
//    that escapes nothing (fnmatch's pattern that matches nothing).
//  - `excludes` says whether an entry itself is matched; an entry below a
//    matched directory is left out with it by the caller (the walk does
//    not enter it, the replay passes over its subtree).
//  - Memory: the set keeps its own copy of each pattern (in one block it
//    grows); no allocation after `add`, and none per match.
#ifndef VORN_SELECT_PATH_PATTERN_H
#define VORN_SELECT_PATH_PATTERN_H

#include <cstddef>
#include <cstdint>

namespace vorn {

enum class PatternSyntax {
  kBackslashEscapes,    // POSIX: a backslash is a name byte, so it can escape
  kBackslashSeparates,  // Windows: a backslash separates names
};

enum class PatternAdded {
  kAdded,
  kEmpty,        // "": it would match nothing, and is more likely a slip
  kOnlyRoot,     // "/", "./", ".": the archived directory itself, never an entry
  kLoneEscape,   // ends in a backslash that escapes nothing (kBackslashEscapes)
  kOutOfMemory,  // nothing added
};

// How one pattern is matched against one text.
struct WildcardRules {
  bool pathname;  // `*`, `?` and sets never match "/"
  bool escapes;   // `\` makes the next character ordinary
};

// Whether `pattern` matches the whole of `text` (neither needs a NUL).
bool matchWildcards(const char* pattern, size_t patternLength, const char* text, size_t textLength,
                    WildcardRules rules);

class PatternSet {
 public:
  PatternSet() = default;
  PatternSet(const PatternSet&) = delete;
  PatternSet& operator=(const PatternSet&) = delete;
  ~PatternSet();

  PatternAdded add(const char* pattern, PatternSyntax syntax);
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }

  // `path` is the entry's path relative to the archive's root, "/"
  // between names, no leading "./" (as the archive holds it); its name
  // starts at `path + nameOffset`.
  bool excludes(const char* path, size_t nameOffset, bool isDirectory) const;

 private:
  struct Pattern {
    uint32_t offset;  // in text_
    uint32_t length;
    bool anchored;
    bool directoriesOnly;
    bool escapes;
  };

  bool reserve(size_t textBytes);

  char* text_ = nullptr;
  size_t textUsed_ = 0;
  size_t textCapacity_ = 0;
  Pattern* patterns_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace vorn

#endif
