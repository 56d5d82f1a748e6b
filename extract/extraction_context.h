// The working storage of one extraction or listing: the archive's blocks,
// the stages of both phases and the parts they hand their work to. It is
// large (several 64 KiB blocks and the stages' own buffers) and lives in
// static storage; one operation runs per process.
#ifndef VORN_EXTRACT_EXTRACTION_CONTEXT_H
#define VORN_EXTRACT_EXTRACTION_CONTEXT_H

#include <cstdint>

#include "coro/pipe_stage.h"
#include "coro/window_ops.h"
#include "extract/placing/disk_target.h"
#include "extract/replay/list_target.h"
#include "extract/replay/listing_replay.h"
#include "extract/replay/made_entries.h"
#include "extract/replay/replay_messages.h"
#include "extract/replay/sibling_names.h"
#include "extract/selection/entry_selection.h"
#include "extract/selection/listing_survey.h"
#include "extract/selection/selected_streams.h"
#include "extract/staging/stored_splitter.h"
#include "extract/staging/stream_sizes.h"
#include "extract/staging/stream_splitter.h"
#include "extract/staging/stream_store.h"
#include "extract/threaded_decoding.h"
#include "extract/zstd_decode_stage.h"
#include "format/terminator.h"
#include "platform/directories.h"
#include "report/reporter.h"

namespace vorn {

// The data phase hands each file stream to the stream store (or, when
// listing, to the stream sizes). A stored archive's is one stage, which
// decodes the data section and splits it at once (StoredSplitter); a
// compressed archive's is the data section's decoder, then the zstd
// decoder, then the splitter; or the first two on a thread of their own
// (ThreadedDecoding), the splitter on the main thread.
using CompressedExtractionPipe = PipeStage<DecodingPipe, StreamSplitter>;

struct ExtractionContext {
  char baseCopy[kBlockSize];
  uint8_t dataBlock[kBlockSize];   // the archive is read here in the data phase
  uint8_t dataOutput[kBlockSize];  // the chain's output window; never written
  uint8_t listingBlock[kBlockSize];
  // The decoding thread's ring, and its hand-off.
  uint8_t decoded[kDecodedBlocks][kDecodedBlockSize];
  ThreadedDecoding decoding;
  uint8_t listingOutput[kBlockSize];
  StreamStore store;  // extraction: the pending streams
  StreamSizes sizes;  // listing: the streams' sizes
  ReplayMessages messages;
  // A partial extraction: what is taken, and from a file the streams that
  // needs and the sink that keeps only those.
  EntrySelection selection;
  SelectedStreams selected;
  StreamFilter filter;
  DiskTarget disk;
  ListTarget list;
  DirectoryStream* baseDir;
  SiblingNames names[kMaxDepth + 1];  // the replay's, one set a directory level
  MadeEntries made[kMaxDepth + 1];    // the same, what this run made there
  // The writers' spares: the sets of directories left with placings pending.
  SiblingNames spareNames[kPendingDirectories];
  MadeEntries spareMade[kPendingDirectories];
  // The listing phase is built in the place of the data phase's chain,
  // and so is a partial extraction's first walk over the listing.
  union Stages {
    StoredSplitter stored;
    CompressedExtractionPipe compressed;
    ListingReplay replay;
    ListingSurvey survey;
  } stages;
};

}  // namespace vorn

#endif
