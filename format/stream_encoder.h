// One file's bytes coded into its file stream (the file coding, terminator.h)
// in one pass, by plain calls rather than a stage: the scanner feeds it
// the blocks it reads and the room left in its data window.
//
// For a stored archive it does the data-stream coding of that stream in
// the same pass: the bytes are exactly those TerminatorEncoder<99> and then
// TerminatorEncoder<9A> over the concatenated streams would give. That holds
// because neither coding's escapes can make or break the other's pattern
// (both prefixes end in 19 D3, and an escape follows only p0 19 D3), and no
// pattern reaches across a file stream's terminator (it ends in 19 D3 FF):
// so an FE goes before every FE or FF whose three bytes before it in the
// file are 99 19 D3 or 9A 19 D3, counting from the file's first byte.
//
// What callers may rely on:
//  - `start(kind)` begins a file; `code` moves bytes from the input to the
//    output as far as both go, and `finish` writes the file terminator
//    99 19 D3 FF (which the data-stream coding leaves as it is), each
//    filling the output to its last byte before it stops: an escape and
//    the byte it escapes may fall on two sides of an output's end.
//  - `streamBytes` is the length of the file stream written so far, in the
//    file coding alone (the data-stream escapes are not counted): the size
//    the verbose line gives whatever the method.
//  - The output never depends on how the input or the output are cut.
#ifndef VORN_FORMAT_STREAM_ENCODER_H
#define VORN_FORMAT_STREAM_ENCODER_H

#include <cstdint>

namespace vorn {

enum class StreamCoding : uint8_t {
  kFileOnly,    // the file coding alone (a compressed archive codes the rest after zstd)
  kStoredBoth,  // the file coding and the data-stream coding, for a stored archive
};

class FileStreamEncoder {
 public:
  void start(StreamCoding coding);
  // From [*in, inEnd) to [*out, outEnd), both advanced; stops when either
  // is used up.
  void code(const uint8_t** in, const uint8_t* inEnd, uint8_t** out, uint8_t* outEnd);
  // The terminator (after a byte an escape left owed); true once all of it
  // is written, false when the output filled first (call again with room).
  bool finish(uint8_t** out, uint8_t* outEnd);
  uint64_t streamBytes() const { return written_ - dataEscapes_; }

 private:
  uint32_t last4_;        // the last four input bytes of the file, newest lowest
  uint32_t otherPrefix_;  // the data-stream prefix, or the file prefix again
  int32_t owed_;          // an input byte still to write after its escape, or -1
  uint32_t terminatorLeft_;
  uint64_t written_;      // output bytes of this file
  uint64_t dataEscapes_;  // of them, escapes of the data-stream coding
};

}  // namespace vorn

#endif
