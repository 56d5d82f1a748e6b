#include "compare/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vorn {
namespace {

std::string hex(const uint8_t* digest) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < kDigestSize; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    out += two;
  }
  return out;
}

std::string digestOf(const std::string& text, size_t piece, bool portableOnly) {
  Sha256 sha(portableOnly);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t at = 0; at < text.size(); at += piece)
    sha.update(bytes + at, text.size() - at < piece ? text.size() - at : piece);
  uint8_t digest[kDigestSize];
  sha.finish(digest);
  return hex(digest);
}

// FIPS 180-4's examples and lengths around the padding's edges (55, 56,
// 63, 64 bytes: the length that still fits the last block and the first
// that does not), as sha256sum gives them.
TEST(Sha256, KnownDigestsWhateverThePieces) {
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The processor's instructions where it has them, and the portable code.
  for (bool portableOnly : {false, true})
    for (const Case& c : cases)
      for (size_t piece :
           {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65}, size_t{200}, size_t{100000}})
        EXPECT_EQ(digestOf(c.text, piece, portableOnly), c.digest)
            << c.text.size() << " bytes in " << piece << (portableOnly ? ", portable" : "");
}

// Bytes of every value, at lengths around the block's: the processor's
// instructions and the portable code give the same digest.
TEST(Sha256, BothWaysAgreeOnAnyBytes) {
  std::string text;
  uint32_t seed = 12345;
  for (size_t length = 0; length < 700; length += 7) {
    while (text.size() < length) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(static_cast<char>(seed >> 24));
    }
    EXPECT_EQ(digestOf(text, 64, false), digestOf(text, 64, true)) << length;
    EXPECT_EQ(digestOf(text, 13, false), digestOf(text, 700, true)) << length;
  }
}

TEST(Sha256, ResetStartsAnew) {
  Sha256 sha;
  sha.update(reinterpret_cast<const uint8_t*>("junk"), 4);
  sha.reset();
  sha.update(reinterpret_cast<const uint8_t*>("abc"), 3);
  uint8_t digest[kDigestSize];
  sha.finish(digest);
  EXPECT_EQ(hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vorn
