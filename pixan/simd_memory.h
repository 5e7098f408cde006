// Loads and stores of 16-byte vectors for the SIMD row kernels, aligned or
// not as the form needs. Usable from SSE2 and SSSE3 kernels alike.

#ifndef PIXAN_SIMD_MEMORY_H_
#define PIXAN_SIMD_MEMORY_H_

#include <cstdint>

#include "pixan/kernel_choice.h"

#if defined(PIXAN_X86)

#include <emmintrin.h>

namespace pixan {

template <bool kAligned>
__attribute__((target("sse2"))) inline __m128i LoadVector(const uint8_t* p) {
  const __m128i* q = reinterpret_cast<const __m128i*>(p);
  return kAligned ? _mm_load_si128(q) : _mm_loadu_si128(q);
}

template <bool kAligned>
__attribute__((target("sse2"))) inline void StoreVector(uint8_t* p, __m128i v) {
  __m128i* q = reinterpret_cast<__m128i*>(p);
  if (kAligned) {
    _mm_store_si128(q, v);
  } else {
    _mm_storeu_si128(q, v);
  }
}

// The low 8 bytes of |v|, at any address.
__attribute__((target("sse2"))) inline void StoreLow8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace pixan

#endif  // PIXAN_X86

#endif  // PIXAN_SIMD_MEMORY_H_
