// Terminator coding: a byte stream ends with p0 19 D3 FF, and wherever the
// data holds p0 19 D3 followed by FE or FF, an FE is inserted before that
// byte. The first unescaped pattern in a coded stream is therefore its end.
//
// What callers may rely on:
//  - TerminatorEncoder<p0> codes one stream per run of its body, from its
//    input window to its output window, and appends the pattern once the
//    input has ended.
//  - TerminatorDecoder<p0> decodes one stream per run and stops right after
//    the terminator's FF, leaving every later byte unconsumed in its input
//    window. At the end of input without a terminator it writes what it
//    held back and finishes the same way.
//  - Both yield kNeedInput when their input is empty and kOutputFull the
//    moment their output window fills; the output never depends on where
//    the windows are cut. Resuming after kDone starts a new stream.
#ifndef VORN_FORMAT_TERMINATOR_H
#define VORN_FORMAT_TERMINATOR_H

#include <cstdint>
#include <cstring>

#include "coro/coroutine.h"
#include "coro/window_ops.h"

namespace vorn {

constexpr uint8_t kFilePattern = 0x99;        // 99 19 D3 FF ends a file's data
constexpr uint8_t kDataStreamPattern = 0x9A;  // 9A 19 D3 FF ends the data section
constexpr uint8_t kEscapeByte = 0xFE;
constexpr uint8_t kPatternByte1 = 0x19;
constexpr uint8_t kPatternByte2 = 0xD3;
constexpr uint8_t kPatternLast = 0xFF;

template <uint8_t P0>
struct TerminatorEncoder : Coroutine {
  void run();
};

template <uint8_t P0>
struct TerminatorDecoder : Coroutine {
  void run();

 private:
  static constexpr uint8_t kPrefixBytes[3] = {P0, kPatternByte1, kPatternByte2};
  void putPrefix(uint32_t count);
};

template <uint8_t P0>
void TerminatorEncoder<P0>::run() {
  constexpr uint32_t kPattern = (uint32_t{P0} << 24) | (uint32_t{kPatternByte1} << 16) |
                                (uint32_t{kPatternByte2} << 8) | kPatternLast;
  constexpr uint32_t kPrefix = kPattern >> 8;
  BufferWindow* in = &input();
  BufferWindow* out = &output();
  uint32_t last4 = 0;  // the last four input bytes, newest lowest
  for (;;) {
    // Fast path over whole runs; escape bytes are only ever needed right
    // after a D3, so everything up to and including the next D3 is copied.
    uint8_t* ip = in->cur;
    uint8_t* op = out->cur;
    while (ip < in->end && out->end - op >= 2) {
      if ((last4 & 0xFFFFFFu) == kPrefix) {
        uint8_t c = *ip++;
        last4 = (last4 << 8) | c;
        if ((last4 | 1u) == kPattern) *op++ = kEscapeByte;
        *op++ = c;
        continue;
      }
      size_t n = static_cast<size_t>(in->end - ip);
      size_t room = static_cast<size_t>(out->end - op);
      if (n > room) n = room;
      const void* hit = std::memchr(ip, kPatternByte2, n);
      size_t k = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - ip) + 1 : n;
      std::memcpy(op, ip, k);
      if (k >= 4) {
        last4 = (uint32_t{ip[k - 4]} << 24) | (uint32_t{ip[k - 3]} << 16) |
                (uint32_t{ip[k - 2]} << 8) | ip[k - 1];
      } else {
        for (size_t i = 0; i < k; ++i) last4 = (last4 << 8) | ip[i];
      }
      ip += k;
      op += k;
    }
    in->cur = ip;
    out->cur = op;
    if (out->cur >= out->end) {
      yield(this, out->id);
      continue;
    }
    // Window edges: one byte at a time, with the stage's usual yields.
    int c = takeByte(in);
    if (c == kEndOfInput) break;
    last4 = (last4 << 8) | static_cast<uint32_t>(c);
    if ((last4 | 1u) == kPattern) putByte(out, kEscapeByte);
    putByte(out, static_cast<uint8_t>(c));
  }
  putByte(out, P0);
  putByte(out, kPatternByte1);
  putByte(out, kPatternByte2);
  putByte(out, kPatternLast);
}

template <uint8_t P0>
void TerminatorDecoder<P0>::putPrefix(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) putByte(&output(), kPrefixBytes[i]);
}

template <uint8_t P0>
void TerminatorDecoder<P0>::run() {
  BufferWindow* in = &input();
  BufferWindow* out = &output();
  uint32_t held = 0;  // prefix bytes matched and held back
  for (;;) {
    if (held == 0) {
      // Fast path: copy up to the next P0, which is where a match can start.
      uint8_t* ip = in->cur;
      uint8_t* op = out->cur;
      if (ip < in->end && op < out->end) {
        size_t n = static_cast<size_t>(in->end - ip);
        size_t room = static_cast<size_t>(out->end - op);
        if (n > room) n = room;
        const void* hit = std::memchr(ip, P0, n);
        size_t k = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - ip) : n;
        std::memcpy(op, ip, k);
        in->cur = ip + k;
        out->cur = op + k;
        if (out->cur >= out->end) {
          yield(this, out->id);
          continue;
        }
      }
    }
    int b = takeByte(in);
    if (b == kEndOfInput) {
      putPrefix(held);
      return;
    }
    if (held < 3) {
      if (b == kPrefixBytes[held]) {
        ++held;
        continue;
      }
    } else {
      if (b == kPatternLast) return;  // the terminator: the prefix goes with it
      if (b == kEscapeByte) {
        putPrefix(3);
        held = 0;
        continue;
      }
    }
    putPrefix(held);
    if (b == P0) {
      held = 1;
    } else {
      putByte(out, static_cast<uint8_t>(b));
      held = 0;
    }
  }
}

}  // namespace vorn

#endif
