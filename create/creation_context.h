// The working storage of one archive creation. It is large (64 KiB blocks
// and the archive's 128 KiB block, kArchiveBlockSize) and lives in static
// storage; one creation runs per process.
// `First` is the pipe's first child: CopyStage (stored) or
// ZstdEncodeStage (compressed).
#ifndef VORN_CREATE_CREATION_CONTEXT_H
#define VORN_CREATE_CREATION_CONTEXT_H

#include <cstdint>

#include "coro/pipe_stage.h"
#include "coro/window_ops.h"
#include "create/archive_output.h"
#include "create/archive_writer.h"
#include "create/directory_scanner.h"
#include "create/listing_node.h"
#include "create/read_ahead.h"
#include "format/terminator.h"

namespace vorn {

template <class First>
struct CreationContext {
  DirectoryScanner scanner;
  PipeStage<First, TerminatorEncoder<kDataStreamPattern>> pipe;
  ListingNode firstNode;
  uint8_t dataBuffer[kBlockSize];  // the scanner writes here, the pipe reads in place
  // The pipe writes here; goes to the archive whole (archive_output.h).
  // The first is the one block of a creation on one thread; the writer's
  // ring takes them all.
  alignas(kCopyAlignment) uint8_t
      archiveRooms[kArchiveBlocksInFlight][kArchiveBlockSize + kCopyAlignment];
  ArchiveOutput output;
  ArchiveWriter writer;  // the archive's writes, with more than one thread
  TerminatorEncoder<kFilePattern> fileEncoder;
  uint8_t readBuffer[kBlockSize];  // file contents, read by the scanner
  ReadAhead readAhead;             // the threads that read files ahead of it
};

}  // namespace vorn

#endif
