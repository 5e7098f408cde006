// The alignment and the read room the SIMD kernels rely on, and their
// checks in debug builds. The kernels themselves never test: the places
// that lay out the rows, strides and borders they are given assert them
// there, so a layout change that breaks a kernel's assumption stops a debug
// build at its source instead of giving a wrong result or a fault later.
#ifndef VPK_VP8_ALIGNMENT_H_
#define VPK_VP8_ALIGNMENT_H_

#include <cassert>
#include <cstdint>

// Coefficient, residual, dequantisation, quantiser and loop-filter limit
// rows start on this boundary; block strides are multiples of it.
constexpr int kVp8RowAlignment = 16;
// Frame buffers: the allocation's alignment, the multiple of the luma
// stride and of the border width in pixels (chroma has half of each).
constexpr int kVp8FrameAlignment = 32;
constexpr int kVp8BorderMultiple = 32;
// State that threads on neighbouring rows write sits on lines of its own.
constexpr int kVp8CacheLine = 64;

// The eight-position SADs read this many reference bytes per row from the
// first position: 24 for 16-wide blocks, 16 for the narrower ones.
constexpr int vp8_sad_x8_row_read_bytes(int block_width) { return block_width == 16 ? 24 : 16; }
// What those reads reach beyond the block at the last of the eight
// positions (width + 7 bytes): 1 byte for 16- and 8-wide blocks, 5 for
// 4-wide ones. A searched area keeps this much readable after the last
// candidate of each row.
constexpr int kVp8SearchReadRoom = 5;
static_assert(vp8_sad_x8_row_read_bytes(16) - (16 + 7) <= kVp8SearchReadRoom);
static_assert(vp8_sad_x8_row_read_bytes(8) - (8 + 7) <= kVp8SearchReadRoom);
static_assert(vp8_sad_x8_row_read_bytes(4) - (4 + 7) == kVp8SearchReadRoom);

inline bool vp8_is_aligned(const void* p, int boundary) {
  return (reinterpret_cast<uintptr_t>(p) & static_cast<uintptr_t>(boundary - 1)) == 0;
}

inline bool vp8_is_multiple(long value, int of) { return value % of == 0; }

// Debug-build checks; nothing in builds with NDEBUG.
#define VP8_ASSERT_ALIGNED(pointer, boundary) \
  assert(vp8_is_aligned((pointer), (boundary)) && "SIMD kernels need this alignment")
#define VP8_ASSERT_MULTIPLE(value, of) \
  assert(vp8_is_multiple((value), (of)) && "SIMD kernels need this multiple")

#endif  // VPK_VP8_ALIGNMENT_H_
