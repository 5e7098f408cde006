// Fetching rows of a plane into the cache ahead of their use: a frame is
// too large to stay in the nearer caches between the passes that touch it.
#ifndef VPK_VP8_PREFETCH_H_
#define VPK_VP8_PREFETCH_H_

#include <cstddef>
#include <cstdint>

// Asks for the cache line at |p| in each of |rows| rows |stride| bytes
// apart, for writing with |kForWrite|. The addresses are only formed, never
// read, so rows beyond a plane do no harm.
template <bool kForWrite = false>
inline void vp8_prefetch_rows(const uint8_t* p, ptrdiff_t stride, int rows) {
  for (int r = 0; r < rows; ++r) __builtin_prefetch(p + r * stride, kForWrite ? 1 : 0);
}

#endif  // VPK_VP8_PREFETCH_H_
