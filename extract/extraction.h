// The entry operation of the extract command.
//
// `extractArchive` reads and checks the header, then extracts a stored or
// a compressed archive under `base`, reading the archive strictly front to
// back; it never closes the stream. Nothing is created unless the header
// names a method that has an extraction.
#ifndef VORN_EXTRACT_EXTRACTION_H
#define VORN_EXTRACT_EXTRACTION_H

#include <cstdint>
#include <cstdio>

#include "extract/replay/replay_messages.h"
#include "extract/replay/replay_target.h"
#include "extract/selection/entry_selection.h"
#include "extract/staging/pool_settings.h"
#include "extract/staging/stream_sink.h"
#include "platform/directories.h"
#include "report/reporter.h"

namespace vorn {

enum class ExtractionResult {
  kComplete,           // ran to its end and nothing was lost
  kIncomplete,         // ran to its end; every loss was reported
  kSignatureMismatch,  // the input is not an archive
  kUnknownMethod,      // the method byte has no extraction
  kUnreadable,         // the first read failed (the name is a directory, say); errno tells why
};

// Every message and line goes to `reporter`, in order (its loss count
// decides the result). `pool` bounds the memory that holds pending
// streams (tests vary it). `writers` threads place the files
// (disk_target.h); with none the main thread places every one. Nothing
// printed, made or kept depends on it.
//
// With `selection`, only the entries it takes are extracted
// (selection/entry_selection.h), each with the lines and messages a full
// extraction gives it, and the directories above them; then every PATH
// that names no entry is said ("PATH: not in the archive", a loss). From
// a file (a stream that can seek) the archive is read twice: first its
// data section looked through for its end and its listing judged, then the
// data section from the start, up to the end of the last stream wanted,
// keeping only the wanted streams, and the listing again. Any other stream
// is read once and staged whole, as for a full extraction, and the data of
// entries not taken is dropped as the listing comes (their temporary files
// removed at once).
ExtractionResult extractArchive(std::FILE* archive, const char* base, Reporter* reporter,
                                const PoolSettings& pool = kDefaultPool, uint32_t writers = 0,
                                const Selection* selection = nullptr);

// Reads the archive as `extractArchive` does, decoding all of its data,
// but keeps and makes nothing: prints each entry and the totals on
// standard output (extract/replay/entry_lines.h). The messages and the result are
// those of an extraction for the same archive's damage.
ExtractionResult listArchive(std::FILE* archive, Reporter* reporter);

// A reading of the archive for another purpose: its data streams go to
// `sink`, then its listing is replayed onto `target`, through the same
// checks as a listing (the same messages for the same damage, through
// `messages`, which the reading sets up with `base` and `reporter`).
struct ArchivePass {
  // Null: the data section is only looked through for its end (nothing
  // decoded or decompressed, no stream seen, no damage inside it said),
  // to reach the listing cheaply.
  StreamSink* sink;
  ReplayTarget* target;
  ReplayMessages* messages;
  DirectoryStream* baseDirectory;  // handed to the target for top-level entries
  const char* base;                // the text every path of the replay starts with
  Reporter* reporter;              // its loss count decides the result
};
ExtractionResult replayArchive(std::FILE* archive, const ArchivePass& pass);

}  // namespace vorn

#endif
