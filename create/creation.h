// The two entry operations of the create command.
//
// Both write the whole archive (header, data section, listing) to `archive`
// strictly front to back with writeBytes and never close it. `source` is
// the create command's directory argument (UTF-8); the archived root is the
// argument up to its last separator. Every message and verbose line of the
// creation goes to `reporter` (report/reporter.h), which every part of it
// keeps from its set-up on; the result counts the losses reported there
// during this creation.
#ifndef VORN_CREATE_CREATION_H
#define VORN_CREATE_CREATION_H

#include <cstdint>
#include <cstdio>

#include "platform/thread_counts.h"
#include "report/reporter.h"
#include "select/path_pattern.h"

namespace vorn {

enum class CreationResult {
  kComplete,    // nothing was lost
  kIncomplete,  // entries were lost or skipped; each one was reported as a loss
  // A write to the archive failed; creation stopped at once. errno tells
  // why; the caller reports it, since it knows the archive's name.
  kArchiveWriteFailed,
  kStopped,  // the compressor or the memory for the listing failed (reported)
};

// `threads` gives the readers that read files ahead of the walk and, when
// compressing, the library's compression threads (at least 1); the
// archive's bytes and the messages do not depend on them. What `excludes`
// matches is left out: the archive is the one of a tree without it.
CreationResult createStoredArchive(std::FILE* archive, const char* source,
                                   const ThreadCounts& threads, Reporter* reporter,
                                   const PatternSet* excludes = nullptr);
// `windowLog` is the zstd window exponent (the front end passes 23); -1
// keeps the library's parameters for the level.
CreationResult createCompressedArchive(std::FILE* archive, const char* source, int32_t level,
                                       int32_t windowLog, const ThreadCounts& threads,
                                       Reporter* reporter, const PatternSet* excludes = nullptr);

}  // namespace vorn

#endif
