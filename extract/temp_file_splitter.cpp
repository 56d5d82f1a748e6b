#include "extract/temp_file_splitter.h"

#include <cstring>

#include "platform/console.h"

namespace vorn {

void TempFileSplitter::setUp(const char* base, StreamLedger* streamLedger, StreamPool* streamPool,
                             TempFiles* tempFiles) {
  baseLength = static_cast<uint32_t>(std::strlen(base));
  std::memcpy(nameBuffer, base, baseLength + 1);
  ledger = streamLedger;
  pool = streamPool;
  temps = tempFiles;
  outOfMemory = false;
  file = kNoFile;
}

const char* TempFileSplitter::tempPath(uint32_t number) {
  nameBuffer[baseLength] = '/';
  tempName(nameBuffer + baseLength + 1, number);
  return nameBuffer;
}

void TempFileSplitter::run() {
  BufferWindow* in = &input();
  for (;;) {
    if (!awaitInput(in)) return;
    entry = outOfMemory ? nullptr : ledger->add();
    if (!entry && !outOfMemory) {
      outOfMemory = true;
      reportLoss(
          "out of memory for the list of data streams; the data of stream %u and later "
          "is skipped",
          static_cast<unsigned>(ledger->count()));
    }
    stream = ledger->count() - 1;
    inPool = entry && pool->room() > 0;
    poolStart = pool->bytes + pool->used;
    file = kNoFile;
    if (entry && !inPool) moveToFile();
    splitStream();
    finishStream();
  }
}

// The decoder writes into the pool while the stream fits its share there,
// and into its own block once the stream has moved to a file.
void TempFileSplitter::giveOutput() {
  if (inPool)
    fileDecoder.output().cover(poolStart, pool->room());
  else
    fileDecoder.output().cover(decoderOutput, kBlockSize);
}

// Runs the file decoder over one stream, up to its terminator or the end
// of the input, leaving the bytes after the terminator in our window.
void TempFileSplitter::splitStream() {
  BufferWindow* in = &input();
  initCoroutine(&fileDecoder);
  fileDecoder.setBody(&TerminatorDecoder<kFilePattern>::run);
  giveOutput();
  endedInStream = false;
  for (;;) {
    int32_t code = resume(&fileDecoder);
    if (code == kNeedInput) {
      if (!feedChild(&fileDecoder, in)) endedInStream = true;
      continue;
    }
    if (code == kOutputFull) {
      if (inPool)
        moveToFile();  // outgrew its share: what it has so far goes along
      else
        writeDecoded();
      giveOutput();
      continue;
    }
    if (!inPool) writeDecoded();
    in->cur -= fileDecoder.input().available();
    fileDecoder.input().cur = fileDecoder.input().begin = fileDecoder.input().end = nullptr;
    return;
  }
}

// Gives the stream a temporary file, with the bytes it had in the pool.
void TempFileSplitter::moveToFile() {
  uint32_t held = inPool ? fileDecoder.output().filled() : 0;
  inPool = false;
  uint32_t number = 0;
  uint64_t index = 0;
  file = temps->create(stream, &number, &index);
  if (file == kNoFile) {
    reportLoss("%s: cannot create temporary file: %s; its data is skipped", tempPath(stream),
               lastErrorText());
    entry->place = StreamPlace::kLost;
    entry->offsetOrTemp = stream;
    return;
  }
  entry->place = StreamPlace::kTempFile;
  entry->offsetOrTemp = number;
  entry->fileIndex = index;
  if (held > 0 && writeFile(file, poolStart, held) != 0) {
    reportLoss("%s: cannot write temporary file: %s", tempPath(number), lastErrorText());
    entry->cut = true;
    closeFileHandle(file);
    file = kNoFile;
  }
}

void TempFileSplitter::writeDecoded() {
  uint32_t n = fileDecoder.output().filled();
  if (n == 0 || file == kNoFile) return;
  if (writeFile(file, decoderOutput, n) != 0) {
    reportLoss("%s: cannot write temporary file: %s", tempPath(entry->offsetOrTemp),
               lastErrorText());
    entry->cut = true;
    closeFileHandle(file);
    file = kNoFile;
  }
}

void TempFileSplitter::finishStream() {
  if (!entry) return;
  if (inPool) {
    uint32_t size = fileDecoder.output().filled();
    entry->place = StreamPlace::kPool;
    entry->offsetOrTemp = pool->used;
    entry->size = size;
    pool->used += size;
  }
  if (endedInStream) {
    // Reported naming the file that holds the data: for a stream still in
    // the pool, that is decided later.
    entry->cut = true;
    if (entry->place == StreamPlace::kPool)
      entry->cutUnreported = true;
    else
      reportLoss("%s: the data section ends inside this file's data",
                 tempPath(entry->offsetOrTemp));
  }
  if (file == kNoFile) return;
  if (closeFileHandle(file) != 0) {
    reportLoss("%s: cannot write temporary file: %s", tempPath(entry->offsetOrTemp),
               lastErrorText());
    entry->cut = true;
  }
  file = kNoFile;
}

}  // namespace vorn
