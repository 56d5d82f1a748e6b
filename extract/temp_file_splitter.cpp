#include "extract/temp_file_splitter.h"

#include <cerrno>
#include <cstring>

#include "platform/console.h"

namespace vorn {

void TempFileSplitter::setUp(const char* base, StreamLedger* streamLedger, StreamPool* streamPool,
                             TempFiles* tempFiles, StreamSizes* streamSizes) {
  baseLength = static_cast<uint32_t>(std::strlen(base));
  std::memcpy(nameBuffer, base, baseLength + 1);
  ledger = streamLedger;
  pool = streamPool;
  temps = tempFiles;
  sizes = streamSizes;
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
    if (!awaitInput(in)) break;
    if (sizes) {
      countStream();
      continue;
    }
    entry = outOfMemory ? nullptr : ledger->add();
    if (!entry && !outOfMemory) {
      outOfMemory = true;
      reportLoss(
          "cannot keep the list of data streams: %s; the data of stream %u and later is "
          "skipped",
          lastErrorText(), static_cast<unsigned>(ledger->count()));
    }
    stream = ledger->count() - 1;
    file = kNoFile;
    counted = 0;
    inPool = entry && pool->room() > 0;
    inSpill = entry && !inPool && pool->spillReady(nameBufferBase()) &&
              (pool->staged < kBlockSize || pool->flushStaging(nameBufferBase()));
    poolStart = pool->bytes + pool->used;
    spillStart = pool->spillEnd();
    // A file of its own is made with the first byte: an empty stream never
    // needs one.
    fileAwaited = entry && !inPool && !inSpill;
    splitStream();
    finishStream();
  }
  // What is still staged goes to the scratch file before the replay.
  if (!sizes && pool->spill != kNoFile) pool->flushStaging(nameBufferBase());
}

// Listing only: the stream is decoded to measure it.
void TempFileSplitter::countStream() {
  entry = nullptr;
  inPool = inSpill = fileAwaited = false;
  file = kNoFile;
  counted = 0;
  splitStream();
  if (!outOfMemory && !sizes->add(counted, endedInStream)) {
    outOfMemory = true;
    reportLoss("out of memory for the list of data streams; stream %u and later are not counted",
               static_cast<unsigned>(sizes->count()));
  }
}

const char* TempFileSplitter::nameBufferBase() {
  nameBuffer[baseLength] = '\0';
  return nameBuffer;
}

// The decoder writes into the pool's memory while the stream fits its
// share there, into the pool's staging block while it goes to the scratch
// file, and into its own block once the stream has a file of its own.
void TempFileSplitter::giveOutput() {
  if (inPool) {
    fileDecoder.output().cover(poolStart, pool->room());
  } else if (inSpill) {
    fileDecoder.output().cover(pool->staging + pool->staged, kBlockSize - pool->staged);
  } else {
    fileDecoder.output().cover(decoderOutput, kBlockSize);
  }
}

// The bytes the decoder put into the staging block belong to the scratch
// file from now on.
void TempFileSplitter::accountStaged() {
  pool->staged += fileDecoder.output().filled();
  fileDecoder.output().begin = fileDecoder.output().cur;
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
      if (inPool) {
        // Outgrew the memory: on to the scratch file while it is within its
        // share, else to a file of its own; what it has so far goes along.
        if (fileDecoder.output().filled() < pool->share && pool->spillReady(nameBufferBase()))
          moveToSpill();
        else
          moveToFile();
      } else if (inSpill) {
        accountStaged();
        if (pool->spillEnd() - spillStart >= pool->share) {
          moveToFile();
        } else if (!pool->flushStaging(nameBufferBase())) {
          inSpill = false;  // lost with the block; the rest goes nowhere
          entry->place = StreamPlace::kLost;
          entry->offsetOrTemp = stream;
        }
      } else {
        writeDecoded();
      }
      giveOutput();
      continue;
    }
    if (inSpill) accountStaged();
    if (!inPool && !inSpill) writeDecoded();
    in->cur -= fileDecoder.input().available();
    fileDecoder.input().cur = fileDecoder.input().begin = fileDecoder.input().end = nullptr;
    return;
  }
}

// Appends what a stream that outgrew the memory has there to the scratch
// file, where it goes on.
void TempFileSplitter::moveToSpill() {
  const uint8_t* from = poolStart;
  uint32_t left = fileDecoder.output().filled();
  inPool = false;
  if (pool->staged == kBlockSize && !pool->flushStaging(nameBufferBase())) left = 0;
  inSpill = !pool->spillRefused;
  spillStart = pool->spillEnd();
  while (inSpill && left > 0) {
    uint32_t n = kBlockSize - pool->staged;
    if (n > left) n = left;
    std::memcpy(pool->staging + pool->staged, from, n);
    pool->staged += n;
    from += n;
    left -= n;
    if (pool->staged == kBlockSize && !pool->flushStaging(nameBufferBase())) inSpill = false;
  }
  if (!inSpill) {
    entry->place = StreamPlace::kLost;
    entry->offsetOrTemp = stream;
  }
}

// Writes what a stream that outgrew its share has in the scratch file so
// far to its own file (when it has one), and gives back what is staged of
// it.
bool TempFileSplitter::copyFromSpill() {
  bool copied =
      file == kNoFile ||
      pool->copySpilled(spillStart, static_cast<uint32_t>(pool->spillEnd() - spillStart), file);
  pool->staged =
      spillStart >= pool->spilled ? static_cast<uint32_t>(spillStart - pool->spilled) : 0;
  return copied;
}

// Gives the stream a temporary file, with the bytes it had in the pool.
void TempFileSplitter::moveToFile() {
  uint32_t held = inPool ? fileDecoder.output().filled() : 0;
  bool fromSpill = inSpill;
  inPool = inSpill = false;
  uint32_t number = 0;
  uint64_t index = 0;
  file = temps->create(stream, &number, &index);
  if (file == kNoFile) {
    int reason = errno;
    if (fromSpill) copyFromSpill();
    errno = reason;
    reportLoss("%s: cannot create temporary file: %s; its data is skipped", tempPath(stream),
               lastErrorText());
    entry->place = StreamPlace::kLost;
    entry->offsetOrTemp = stream;
    return;
  }
  entry->place = StreamPlace::kTempFile;
  entry->offsetOrTemp = number;
  entry->fileIndex = index;
  bool written =
      fromSpill ? copyFromSpill() : held == 0 || writeFile(file, poolStart, held) == Outcome::kDone;
  if (!written) {
    reportLoss("%s: cannot write temporary file: %s", tempPath(number), lastErrorText());
    entry->cut = true;
    closeFileHandle(file);
    file = kNoFile;
  }
}

void TempFileSplitter::writeDecoded() {
  uint32_t n = fileDecoder.output().filled();
  counted += n;
  if (n > 0 && fileAwaited) {
    fileAwaited = false;
    moveToFile();
  }
  if (n == 0 || file == kNoFile) return;
  if (writeFile(file, decoderOutput, n) != Outcome::kDone) {
    reportLoss("%s: cannot write temporary file: %s", tempPath(entry->offsetOrTemp),
               lastErrorText());
    entry->cut = true;
    closeFileHandle(file);
    file = kNoFile;
  }
}

void TempFileSplitter::finishStream() {
  if (!entry) return;
  if (fileAwaited) {  // empty: it takes no room anywhere
    entry->place = StreamPlace::kPool;
    entry->offsetOrTemp = 0;
    entry->size = 0;
  } else if (inPool) {
    uint32_t size = fileDecoder.output().filled();
    entry->place = StreamPlace::kPool;
    entry->offsetOrTemp = pool->used;
    entry->size = size;
    pool->used += size;
  } else if (inSpill) {
    entry->place = StreamPlace::kSpill;
    entry->fileIndex = spillStart;
    entry->size = static_cast<uint32_t>(pool->spillEnd() - spillStart);
  }
  if (endedInStream) {
    // Reported naming the file that holds the data: for a stream still in
    // the pool, that is decided later.
    entry->cut = true;
    if (entry->place == StreamPlace::kPool || entry->place == StreamPlace::kSpill)
      entry->cutUnreported = true;
    else
      reportLoss("%s: the data section ends inside this file's data",
                 tempPath(entry->offsetOrTemp));
  }
  if (file == kNoFile) return;
  if (closeFileHandle(file) != Outcome::kDone) {
    reportLoss("%s: cannot write temporary file: %s", tempPath(entry->offsetOrTemp),
               lastErrorText());
    entry->cut = true;
  }
  file = kNoFile;
}

}  // namespace vorn
