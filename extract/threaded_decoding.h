// A compressed data section decoded on a thread of its own: the thread
// reads the archive and runs the data section's decoder and the zstd
// decoder, the main thread only splits the decoded bytes into file
// streams, so that decompressing overlaps splitting and placing.
//
// What callers may rely on:
//  - `start` takes the decoding stages (fresh, their input covering the
//    rest of the archive's first block, the decompressor started), the
//    archive, the block the thread reads it into, and the ring's blocks;
//    it starts the thread. False when the system refuses one: nothing has
//    run, and the caller runs the whole chain itself.
//  - `run` (main thread) hands every decoded byte to `splitter` (fresh and
//    set up), in the chunks the single-threaded chain gives it, and says
//    through `reporter` what the thread met (a failed read of the archive,
//    the decompressor's damage) after exactly the bytes the chain would
//    have handed on first: the same lines in the same order, whatever the
//    timing. The reads of the archive reach the progress at the same
//    points. With `until`, it stops where the chain would have (the next
//    read once the filter has every stream it wants), and the thread
//    stops reading and decoding. The thread has been joined on return.
//  - The thread reports nothing itself and touches nothing of the main
//    thread's but the stages, the archive and the blocks it was given;
//    the archive is the caller's again once `run` has returned.
#ifndef VORN_EXTRACT_THREADED_DECODING_H
#define VORN_EXTRACT_THREADED_DECODING_H

#include <cstdint>
#include <cstdio>

#include "coro/pipe_stage.h"
#include "extract/decoded_ring.h"
#include "extract/selection/selected_streams.h"
#include "extract/staging/stream_splitter.h"
#include "extract/zstd_decode_stage.h"
#include "format/archive_format.h"
#include "format/terminator.h"
#include "report/reporter.h"

namespace vorn {

using DataSectionDecoder = TerminatorDecoder<kDataStreamPattern>;
// The data section's decoder, then the zstd decoder.
using DecodingPipe = PipeStage<DataSectionDecoder, ZstdDecodeStage>;

struct DecodedSection {
  bool complete;          // false: the archive ended inside the data section
  uint8_t* listingStart;  // the bytes after the data section read with it
  uint32_t listingSize;
};

class ThreadedDecoding final : ZstdDamageLog {
 public:
  bool start(DecodingPipe* decoding, std::FILE* archive, uint8_t* readBlock,
             uint8_t* const* ringBlocks);
  DecodedSection run(StreamSplitter* splitter, uint8_t* splitterOutput, Reporter* reporter,
                     const StreamFilter* until);

  // Tests only.
  DecodedRing* ring() { return &ring_; }

 private:
  static void produce(void* argument);
  void decode();
  void keep(ZstdDamage damage) override;

  DecodedRing ring_;
  DecodingPipe* decoding_ = nullptr;
  std::FILE* archive_ = nullptr;
  uint8_t* readBlock_ = nullptr;
  // Set by the thread before the end it passes on, read after it.
  uint8_t* listingStart_ = nullptr;
  uint32_t listingSize_ = 0;
};

}  // namespace vorn

#endif
