#include "format/archive_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "format/archive_format.h"

namespace vorn {
namespace {

// A stream holding `bytes`, positioned at its start.
std::FILE* streamOf(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (!f) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

std::string rest(std::FILE* f) {
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  return out;
}

TEST(ArchiveHeader, ReaderTellsEachBeginningApart) {
  const std::string sig("Vorn2\n\x1A", 7);
  struct Case {
    std::string bytes;
    HeaderCheck::Result outcome;
    uint8_t method;
    std::string after;  // what the stream still holds
  } cases[] = {
      {"", HeaderCheck::kSignatureMismatch, 0, ""},
      {"Vorn2\n", HeaderCheck::kSignatureMismatch, 0, ""},
      {"Vorn3\n\x1A" + std::string(1, '\0') + "C", HeaderCheck::kSignatureMismatch, 0, "C"},
      {sig, HeaderCheck::kEndsAfterSignature, 0, ""},
      {sig + "X", HeaderCheck::kEndsAfterSignature, 0, ""},  // the eighth byte is not examined
      {sig + std::string(1, '\0') + "C", HeaderCheck::kMethodRead, 'C', ""},
      {sig + "QZ" + "listing", HeaderCheck::kMethodRead, 'Z', "listing"},
      {sig + std::string(1, '\0') + "?data", HeaderCheck::kMethodRead, '?', "data"},
  };
  for (const Case& c : cases) {
    std::FILE* f = streamOf(c.bytes);
    ASSERT_NE(f, nullptr);
    HeaderCheck header = readArchiveHeader(f);
    EXPECT_EQ(header.outcome, c.outcome) << c.bytes;
    EXPECT_EQ(header.method, c.method) << c.bytes;
    EXPECT_EQ(rest(f), c.after) << c.bytes;
    std::fclose(f);
  }
}

TEST(ArchiveHeader, WhatTheWriterWritesTheReaderReads) {
  for (uint8_t method : {kMethodStored, kMethodZstd}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(writeArchiveHeader(f, method), Outcome::kDone);
    std::fputs("data", f);
    std::rewind(f);
    std::string all = rest(f);
    EXPECT_EQ(all, std::string(reinterpret_cast<const char*>(kArchiveSignature), kSignatureSize) +
                       static_cast<char>(method) + "data");
    std::rewind(f);
    HeaderCheck header = readArchiveHeader(f);
    EXPECT_EQ(header.outcome, HeaderCheck::kMethodRead);
    EXPECT_EQ(header.method, method);
    EXPECT_EQ(rest(f), "data");
    std::fclose(f);
  }
}

}  // namespace
}  // namespace vorn
