#include "extract/staging/stream_splitter.h"

#include "coro/window_ops.h"
#include "report/progress.h"

namespace vorn {

void StreamSplitter::run() {
  BufferWindow* in = &input();
  while (awaitInput(in)) {
    sink->begin();
    splitStream();
    sink->end();
    progressStream();
  }
  sink->finish();
}

void StreamSplitter::giveSpace() {
  SinkSpace space = sink->space();
  fileDecoder.output().cover(space.bytes, space.size);
}

// Runs the file decoder over one stream, up to its terminator or the end
// of the input, leaving the bytes after the terminator in our window.
void StreamSplitter::splitStream() {
  BufferWindow* in = &input();
  initCoroutine(&fileDecoder);
  fileDecoder.setBody(&TerminatorDecoder<kFilePattern>::run);
  giveSpace();
  bool cut = false;
  for (;;) {
    int32_t code = resume(&fileDecoder);
    if (code == kNeedInput) {
      if (!feedChild(&fileDecoder, in)) cut = true;
      continue;
    }
    sink->append(fileDecoder.output().filled());
    if (code == kOutputFull) {
      giveSpace();
      continue;
    }
    if (cut) sink->markCut();
    in->cur -= fileDecoder.input().available();
    fileDecoder.input().cur = fileDecoder.input().begin = fileDecoder.input().end = nullptr;
    return;
  }
}

}  // namespace vorn
