#include "extract/staging/stored_splitter.h"

#include <cstring>

#include "coro/window_ops.h"
#include "format/terminator.h"
#include "report/progress.h"

namespace vorn {

namespace {

constexpr uint8_t kPrefixTail[2] = {kPatternByte1, kPatternByte2};
constexpr uint8_t kFilePrefix[3] = {kFilePattern, kPatternByte1, kPatternByte2};
constexpr uint8_t kSectionPrefix[3] = {kDataStreamPattern, kPatternByte1, kPatternByte2};

bool beginsPattern(uint8_t b) {
  return b == kFilePattern || b == kDataStreamPattern;
}

}  // namespace

void StoredSplitter::ensureStream() {
  if (inStream) return;
  sink->begin();
  inStream = true;
  space = sink->space();
  filled = 0;
}

// Stream data, into the sink's space; a full space is handed over at once,
// as the file decoder stops the moment its output fills.
void StoredSplitter::write(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  ensureStream();
  while (count > 0) {
    size_t room = space.size - filled;
    size_t n = count < room ? count : room;
    std::memcpy(space.bytes + filled, bytes, n);
    filled += static_cast<uint32_t>(n);
    bytes += n;
    count -= n;
    if (filled == space.size) {
      sink->append(filled);
      space = sink->space();
      filled = 0;
    }
  }
}

void StoredSplitter::endStream(bool cut) {
  sink->append(filled);
  if (cut) sink->markCut();
  sink->end();
  progressStream();
  inStream = false;
}

void StoredSplitter::writeFileHeld() {
  uint32_t n = fileHeld;
  fileHeld = 0;
  write(kFilePrefix, n);
}

// One byte of the payload, by the file decoder's rules; any payload byte
// begins a stream where none is open.
void StoredSplitter::takePayloadByte(uint8_t b) {
  ensureStream();
  if (fileHeld == 3) {
    if (b == kEscapeByte) {
      writeFileHeld();
      return;
    }
    if (b == kPatternLast) {
      fileHeld = 0;
      endStream(false);
      return;
    }
    writeFileHeld();
  } else if (fileHeld > 0) {
    if (b == kPrefixTail[fileHeld - 1]) {
      ++fileHeld;
      return;
    }
    writeFileHeld();
  }
  if (b == kFilePattern) {
    fileHeld = 1;
    return;
  }
  write(&b, 1);
}

void StoredSplitter::passSectionHeld() {
  uint32_t n = sectionHeld;
  sectionHeld = 0;
  for (uint32_t i = 0; i < n; ++i) takePayloadByte(kSectionPrefix[i]);
}

// One byte of the data section, by its decoder's rules; false at the
// section's terminator.
bool StoredSplitter::takeSectionByte(uint8_t b) {
  if (sectionHeld == 3) {
    if (b == kEscapeByte) {
      passSectionHeld();
      return true;
    }
    if (b == kPatternLast) {
      sectionHeld = 0;
      return false;
    }
    passSectionHeld();
  } else if (sectionHeld > 0) {
    if (b == kPrefixTail[sectionHeld - 1]) {
      ++sectionHeld;
      return true;
    }
    passSectionHeld();
  }
  if (b == kDataStreamPattern) {
    sectionHeld = 1;
    return true;
  }
  takePayloadByte(b);
  return true;
}

// The payload has ended: what the file decoder held is the stream's, and
// a stream still open had no terminator.
void StoredSplitter::endPayload() {
  if (fileHeld > 0) writeFileHeld();
  if (inStream) endStream(true);
  sink->finish();
}

// Runs with nothing held are copied whole up to the next D3: every
// pattern's prefix ends in 19 D3, so only there, or at the end of a
// window, can anything but plain data begin. There the bytes go one at a
// time through both decoders' rules, from a byte before which nothing can
// be held (one that is not 99, 9A or 19), so that what either decoder
// holds back at a window's end, and so every call to the sink before the
// next read, is exactly theirs.
void StoredSplitter::run() {
  BufferWindow* in = &input();
  sectionHeld = 0;
  fileHeld = 0;
  inStream = false;
  filled = 0;
  while (awaitInput(in)) {
    const uint8_t* ip = in->cur;
    const uint8_t* end = in->end;
    while (ip < end) {
      if (sectionHeld > 0 || fileHeld > 0) {
        if (!takeSectionByte(*ip++)) {
          in->cur = const_cast<uint8_t*>(ip);
          endPayload();
          return;
        }
        continue;
      }
      const void* hit = std::memchr(ip, kPatternByte2, static_cast<size_t>(end - ip));
      const uint8_t* d3 = static_cast<const uint8_t*>(hit);
      const uint8_t* slowEnd;
      const uint8_t* plain;
      if (!hit) {
        plain = slowEnd = end;
      } else if (d3 - ip >= 2 && d3[-1] == kPatternByte1 && beginsPattern(d3[-2])) {
        plain = d3 - 2;
        slowEnd = d3 + 1;
      } else {
        write(ip, static_cast<size_t>(d3 + 1 - ip));
        ip = d3 + 1;
        continue;
      }
      while (plain > ip && (beginsPattern(plain[-1]) || plain[-1] == kPatternByte1)) --plain;
      write(ip, static_cast<size_t>(plain - ip));
      // No D3 before slowEnd's last byte and no FF after it: the section
      // cannot end here.
      for (ip = plain; ip < slowEnd; ++ip) takeSectionByte(*ip);
    }
    in->cur = in->end;
  }
  // The end of input: what the data-section decoder held is payload.
  passSectionHeld();
  endPayload();
}

}  // namespace vorn
