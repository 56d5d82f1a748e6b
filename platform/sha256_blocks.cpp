/*
 * Asks the processor once whether it has the needed instructions and, if so, hands all blocks to
 * one routine built for them. That routine packs the eight state words into two registers, runs
 * each block's 64 rounds in groups of four while extending the message schedule in place, and
 * unpacks the state only after the last block. Otherwise the answer is false and `state` is
 * untouched.
 */
#include "platform/sha256_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vorn {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The state is kept as the instructions want it: ABEF and CDGH.
__attribute__((target("sha,sse4.1,ssse3"))) void compressWithShaExtensions(
    uint32_t state[8], const uint8_t* blocks, size_t count, const uint32_t rounds[64]) {
  // SHA-256 reads its message words big-endian, so this reverses the bytes within each 32-bit
  // lane.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i words[4];  // the schedule's last 16 words, four at a time
    for (int g = 0; g < 16; ++g) {
      __m128i w;
      if (g < 4) {
        w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)),
                             byteSwap);
      } else {
        // The slot to be overwritten holds the oldest four words. For g = 4 that is W0 to W3, and
        // the shift by 4 bytes picks W9 to W12, seven back from the new W16 to W19.
        const __m128i back4 = words[g % 4], back3 = words[(g + 1) % 4];
        const __m128i back2 = words[(g + 2) % 4], back1 = words[(g + 3) % 4];
        w = _mm_sha256msg1_epu32(back4, back3);
        w = _mm_add_epi32(w, _mm_alignr_epi8(back1, back2, 4));
        w = _mm_sha256msg2_epu32(w, back1);
      }
      words[g % 4] = w;
      __m128i k =
          _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rounds + 4 * g)));
      // Each call does two rounds and returns the new ABEF, while the old ABEF serves as the new
      // CDGH. The two names are therefore swapped after the first call and right again after the
      // second.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace

bool compressSha256Blocks(uint32_t state[8], const uint8_t* blocks, size_t count,
                          const uint32_t rounds[64]) {
  static const bool has = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1") &&
                          __builtin_cpu_supports("ssse3");
  if (!has) return false;
  compressWithShaExtensions(state, blocks, count, rounds);
  return true;
}

#else

bool compressSha256Blocks(uint32_t*, const uint8_t*, size_t, const uint32_t*) {
  return false;
}

#endif

}  // namespace vorn
