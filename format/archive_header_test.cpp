/*
 * Runs the header check over hand-made beginnings, from no bytes at all to a full header with data
 * behind it, then checks that a header laid down by the writer is read back with the same method
 * byte.
 */
#include "format/archive_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/archive_format.h"

namespace vorn {
namespace {

TEST(ArchiveHeader, ReaderTellsEachBeginningApart) {
  // Holds only the seven compared bytes, so a case can choose its own eighth byte or leave it out.
  const std::string sig("Vorn2\n\x1A", 7);
  struct Case {
    std::string bytes;
    HeaderCheck::Result outcome;
    uint8_t method;
    std::string after;  // the data after the header
  } cases[] = {
      {"", HeaderCheck::kSignatureMismatch, 0, ""},
      {"Vorn2\n", HeaderCheck::kSignatureMismatch, 0, ""},
      {"Vorn3\n\x1A" + std::string(1, '\0') + "C", HeaderCheck::kSignatureMismatch, 0, ""},
      {sig, HeaderCheck::kEndsAfterSignature, 0, ""},
      {sig + "X", HeaderCheck::kEndsAfterSignature, 0, ""},  // the eighth byte is not examined
      {sig + std::string(1, '\0') + "C", HeaderCheck::kMethodRead, 'C', ""},
      {sig + "QZ" + "listing", HeaderCheck::kMethodRead, 'Z', "listing"},
      {sig + std::string(1, '\0') + "?data", HeaderCheck::kMethodRead, '?', "data"},
  };
  for (const Case& c : cases) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    HeaderCheck header = checkArchiveHeader(bytes, c.bytes.size());
    EXPECT_EQ(header.outcome, c.outcome) << c.bytes;
    EXPECT_EQ(header.method, c.method) << c.bytes;
    // Shorter cases must stay out of this branch: substr throws when its start lies past the end,
    // as with the 8 bytes of sig + "X" and a start of 9.
    if (header.outcome == HeaderCheck::kMethodRead) {
      EXPECT_EQ(c.bytes.substr(kHeaderSize), c.after) << c.bytes;
    }
  }
}

TEST(ArchiveHeader, WhatTheWriterWritesTheReaderReads) {
  for (uint8_t method : {kMethodStored, kMethodZstd}) {
    uint8_t block[kHeaderSize + 4] = {};
    putArchiveHeader(block, method);
    std::memcpy(block + kHeaderSize, "data", 4);
    // Explicit lengths keep a zero byte in the signature from ending either string early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), kHeaderSize),
              std::string(reinterpret_cast<const char*>(kArchiveSignature), kSignatureSize) +
                  static_cast<char>(method));
    HeaderCheck header = checkArchiveHeader(block, sizeof block);
    EXPECT_EQ(header.outcome, HeaderCheck::kMethodRead);
    EXPECT_EQ(header.method, method);
  }
}

}  // namespace
}  // namespace vorn
