// The working storage of one archive creation. It is large (the archive's
// blocks of kArchiveBlockSize bytes, the read buffer) and lives in static
// storage; one creation runs per process.
//
// A stored archive has no pipe: the scanner codes each file in both codings
// at once (stream_encoder.h) straight into the free part of the archive's
// block. A compressed one codes the files into `dataBuffer`, which its pipe
// reads in place: the compressor, then the data-stream encoder, which
// writes into the archive's block.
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
#include "create/zstd_encode_stage.h"
#include "format/terminator.h"

namespace vorn {

struct CreationContext {
  DirectoryScanner scanner;
  ListingNode firstNode;
  // The archive's blocks, each written whole (archive_output.h). The first
  // is the one block of a creation on one thread; the writer's ring takes
  // them all.
  alignas(kCopyAlignment) uint8_t
      archiveRooms[kArchiveBlocksInFlight][kArchiveBlockSize + kCopyAlignment];
  ArchiveOutput output;
  ArchiveWriter writer;  // the archive's writes, with more than one thread
  alignas(kCopyAlignment) uint8_t readBuffer[kFileReadBlock];  // read by the scanner
  ReadAhead readAhead;  // the threads that read files ahead of it
};

struct CompressedCreationContext {
  CreationContext common;
  PipeStage<ZstdEncodeStage, TerminatorEncoder<kDataStreamPattern>> pipe;
  uint8_t dataBuffer[kBlockSize];  // the scanner writes here, the pipe reads in place
};

}  // namespace vorn

#endif
