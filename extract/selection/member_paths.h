// The PATH arguments of an extract command, as the entry selection
// compares them with the archive's paths.
//
// What callers may rely on:
//  - A PATH is written as vorn-list prints an entry's path: relative to
//    the archive's root, names joined by "/". Empty names and "." are
//    dropped (a leading "./", a doubled "/", a leading "/"), so "./a//b"
//    and "a/b" are one path. A trailing "/" names a directory only.
//  - On Linux the escapes vorn-list writes are undone ("\\\\", "\\n",
//    "\\t" and "\\" with three octal digits give the byte they show); any
//    other backslash is a byte of a name. On Windows "\\" separates names
//    as "/" does (names holding it are refused there, so no path of an
//    extracted entry holds one).
//  - Nothing is an error: a PATH that names no entry is found by none.
#ifndef VORN_EXTRACT_SELECTION_MEMBER_PATHS_H
#define VORN_EXTRACT_SELECTION_MEMBER_PATHS_H

#include <string>

namespace vorn {

struct MemberPath {
  std::string text;    // the names joined by "/"; empty: the archive's root
  bool directoryOnly;  // written with a trailing "/"
};

MemberPath readMemberPath(const char* typed);

}  // namespace vorn

#endif
