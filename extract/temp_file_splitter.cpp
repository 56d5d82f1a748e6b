#include "extract/temp_file_splitter.h"

#include <cstring>

#include "extract/temp_name.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace vorn {

void TempFileSplitter::setUp(const char* base, StreamLedger* streamLedger) {
  baseLength = static_cast<uint32_t>(std::strlen(base));
  std::memcpy(nameBuffer, base, baseLength + 1);
  ledger = streamLedger;
  file = nullptr;
}

void TempFileSplitter::run() {
  BufferWindow* in = &input();
  ledger->count = 0;
  for (;;) {
    if (!awaitInput(in)) return;
    stream = ledger->count++;
    nameBuffer[baseLength] = '/';
    tempName(nameBuffer + baseLength + 1, stream);
    file = openOutputFile(nameBuffer);
    if (!file) {
      reportLoss("%s: cannot create temporary file: %s; its data is skipped", nameBuffer,
                 lastErrorText());
      ledger->markLost(stream);
    }
    splitStream();
    finishStream();
  }
}

// Runs the file decoder over one stream, up to its terminator or the end
// of the input, leaving the bytes after the terminator in our window.
void TempFileSplitter::splitStream() {
  BufferWindow* in = &input();
  initCoroutine(&fileDecoder);
  fileDecoder.setBody(&TerminatorDecoder<kFilePattern>::run);
  fileDecoder.output().cover(decoderOutput, kBlockSize);
  endedInStream = false;
  for (;;) {
    int32_t code = resume(&fileDecoder);
    if (code == kNeedInput) {
      if (!feedChild(&fileDecoder, in)) endedInStream = true;
      continue;
    }
    writeDecoded();
    if (code == kOutputFull) {
      fileDecoder.output().cover(decoderOutput, kBlockSize);
      continue;
    }
    in->cur -= fileDecoder.input().available();
    fileDecoder.input().cur = fileDecoder.input().begin = fileDecoder.input().end = nullptr;
    return;
  }
}

void TempFileSplitter::writeDecoded() {
  uint32_t n = fileDecoder.output().filled();
  if (n == 0 || !file) return;
  if (writeBytes(file, decoderOutput, n) != 0) {
    reportLoss("%s: cannot write temporary file: %s", nameBuffer, lastErrorText());
    ledger->markCut(stream);
    closeFile(file);
    file = nullptr;
  }
}

void TempFileSplitter::finishStream() {
  if (endedInStream) {
    reportLoss("%s: the data section ends inside this file's data", nameBuffer);
    ledger->markCut(stream);
  }
  if (!file) return;
  if (closeFile(file) != 0) {
    reportLoss("%s: cannot write temporary file: %s", nameBuffer, lastErrorText());
    ledger->markCut(stream);
  }
  file = nullptr;
}

}  // namespace vorn
