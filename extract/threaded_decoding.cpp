#include "extract/threaded_decoding.h"

#include <cerrno>

#include "coro/window_ops.h"
#include "platform/results.h"
#include "platform/streams.h"
#include "report/progress.h"

namespace vorn {

bool ThreadedDecoding::start(DecodingPipe* decoding, std::FILE* archive, uint8_t* readBlock,
                             uint8_t* const* ringBlocks) {
  decoding_ = decoding;
  archive_ = archive;
  readBlock_ = readBlock;
  listingStart_ = nullptr;
  listingSize_ = 0;
  // Before the thread starts: from its first block on, damage is kept.
  decoding->childB.log = this;
  if (ring_.start(ringBlocks, &produce, this)) return true;
  decoding->childB.log = nullptr;
  return false;
}

void ThreadedDecoding::produce(void* argument) {
  static_cast<ThreadedDecoding*>(argument)->decode();
}

void ThreadedDecoding::keep(ZstdDamage damage) {
  ring_.event(RingItemKind::kDamage, static_cast<uint32_t>(damage));
}

// The thread's side: the stages driven as the single-threaded chain drives
// them, each chunk of their output a chunk of the ring.
void ThreadedDecoding::decode() {
  DecodingPipe* d = decoding_;
  d->output().cover(ring_.chunk(), kBlockSize);
  bool ended = false;
  for (;;) {
    d->setBody(&DecodingPipe::run);
    int32_t code = resume(d);
    if (code == kNeedInput) {
      if (ring_.stopAsked()) return;
      uint32_t n = static_cast<uint32_t>(readFull(archive_, readBlock_, kBlockSize));
      int reason = errno;
      ring_.read(n);
      if (n == 0) {
        if (!ended && readFailed(archive_))
          ring_.event(RingItemKind::kReadFailed, static_cast<uint32_t>(reason));
        ended = true;
        d->inputEnded = 1;
      }
      d->input().cover(readBlock_, n);
    } else if (code == kOutputFull) {
      if (!ring_.chunkFull()) return;
      d->output().cover(ring_.chunk(), kBlockSize);
    } else {
      listingStart_ = d->input().cur;
      listingSize_ = d->input().available();
      ring_.end(static_cast<uint32_t>(d->output().cur - ring_.chunk()), ended ? 0 : 1);
      return;
    }
  }
}

namespace {

// Resumes the splitter until it wants more input (or has finished).
void drain(StreamSplitter* splitter) {
  for (;;) {
    splitter->setBody(&StreamSplitter::run);
    int32_t code = resume(splitter);
    if (code != kOutputFull) return;  // it writes no output; as the pipe would, go on
  }
}

}  // namespace

DecodedSection ThreadedDecoding::run(StreamSplitter* splitter, uint8_t* splitterOutput,
                                     Reporter* reporter, const StreamFilter* until) {
  splitter->output().cover(splitterOutput, kBlockSize);
  drain(splitter);  // it finds its input empty and stops
  for (;;) {
    RingItem item = ring_.next();
    switch (item.kind) {
      case RingItemKind::kBytes:
        splitter->input().cover(const_cast<uint8_t*>(item.bytes), item.size);
        drain(splitter);
        break;
      case RingItemKind::kRead:
        if (until && until->done()) {
          ring_.finish();
          return DecodedSection{true, nullptr, 0};
        }
        progressBeforeArchiveRead();
        progressArchiveRead(item.value);
        break;
      case RingItemKind::kReadFailed:
        reporter->loss("cannot read the archive: %s", errorText(static_cast<int>(item.value)));
        break;
      case RingItemKind::kDamage:
        sayZstdDamage(reporter, static_cast<ZstdDamage>(item.value));
        break;
      case RingItemKind::kEnd:
        signalEndOfInput(splitter);
        drain(splitter);
        ring_.finish();
        return DecodedSection{item.value != 0, listingStart_, listingSize_};
    }
  }
}

}  // namespace vorn
