// The working storage of one extraction. It is large (several 64 KiB
// blocks and the stages' own buffers) and lives in static storage; one
// extraction runs per process.
#ifndef VORN_EXTRACT_EXTRACTION_CONTEXT_H
#define VORN_EXTRACT_EXTRACTION_CONTEXT_H

#include <cstdint>

#include "coro/copy_stage.h"
#include "coro/pipe_stage.h"
#include "coro/window_ops.h"
#include "extract/listing_replay.h"
#include "extract/sibling_names.h"
#include "extract/stream_ledger.h"
#include "extract/stream_pool.h"
#include "extract/stream_sizes.h"
#include "extract/temp_file_splitter.h"
#include "extract/temp_files.h"
#include "extract/zstd_decode_stage.h"
#include "format/terminator.h"

namespace vorn {

using DataSectionDecoder = TerminatorDecoder<kDataStreamPattern>;
// The data phase: the data section's decoder, then the payload's restorer
// (a copy for stored archives, the zstd decoder for compressed ones), then
// the splitter that writes each file stream to its temporary file.
using StoredExtractionPipe = PipeStage<PipeStage<DataSectionDecoder, CopyStage>, TempFileSplitter>;
using CompressedExtractionPipe =
    PipeStage<PipeStage<DataSectionDecoder, ZstdDecodeStage>, TempFileSplitter>;

struct ExtractionContext {
  char baseCopy[kBlockSize];
  uint8_t dataBlock[kBlockSize];   // the archive is read here in the data phase
  uint8_t dataOutput[kBlockSize];  // the chain's output window; never written
  uint8_t listingBlock[kBlockSize];
  uint8_t listingOutput[kBlockSize];
  StreamLedger ledger;  // what the data phase tells the listing phase
  StreamPool pool;      // pending streams' data
  StreamSizes sizes;    // listing only: the streams' sizes
  TempFiles temps;      // the temporary files in the base
  DirectoryStream* baseDir;
  SiblingNames names[kMaxDepth + 1];  // the replay's, one set a directory level
  // The listing phase is built in the place of the data phase's chain.
  union Stages {
    StoredExtractionPipe stored;
    CompressedExtractionPipe compressed;
    ListingReplay replay;
  } stages;
};

}  // namespace vorn

#endif
