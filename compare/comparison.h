// The comparison of an archive with a tree on disk (vorn-list ARCHIVE DIR),
// as an extraction of the archive under DIR would have made it. Nothing
// is written to disk; every difference is a line on standard output
// (compare_target.h), every problem a "vorn: " message.
//
// Two ways, by what the archive is:
//  - A file (or standard input from one) is read twice: first the data
//    section is only passed over to reach the listing, which says what
//    each stream is (comparison_plan.h); then it is read as a listing
//    reads it, each stream's bytes compared with its file's as they come,
//    the files read ahead by `readers` threads (stream_comparer.h).
//  - A pipe is read once: each stream's SHA-256 is taken as it passes,
//    and each file on disk is read and digested when the listing reaches
//    it. Should memory run out for the first way's plan, the second is
//    taken.
#ifndef VORN_COMPARE_COMPARISON_H
#define VORN_COMPARE_COMPARISON_H

#include <cstdint>
#include <cstdio>

#include "report/reporter.h"
#include "select/path_pattern.h"

namespace vorn {

enum class ComparisonResult {
  kSame,               // the archive and the tree match
  kDifferent,          // at least one line was written
  kIncomplete,         // a loss was reported: damage, or what could not be read
  kSignatureMismatch,  // not an archive
  kUnknownMethod,
  kUnreadable,         // the archive's first read failed; errno tells why
  kDirectoryUnopened,  // the directory could not be opened (reported)
};

ComparisonResult compareArchive(std::FILE* archive, const char* directory,
                                const PatternSet* excludes, uint32_t readers, Reporter* reporter);

}  // namespace vorn

#endif
