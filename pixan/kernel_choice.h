// What every entry point of the colour library shares: the CPU feature word
// read once per call, the width and alignment tests of the kernel choice, and
// the vertical flip of a negative height.
//
// An entry point starts from the portable kernel and replaces it with a SIMD
// form only when the form's feature bit is set, the width is a whole positive
// multiple of the form's step and, where the form needs it, the pointers and
// strides it loads or stores aligned are multiples of 16. The tests run on the
// pointers and strides after a flip has been resolved.

#ifndef PIXAN_KERNEL_CHOICE_H_
#define PIXAN_KERNEL_CHOICE_H_

#include <cstddef>
#include <cstdint>

#include "pixan/cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#define PIXAN_X86 1
#endif

namespace pixan {

// One call's view of the feature word: read once (detecting when the word is
// still 0) and never again during the call.
class KernelChoice {
 public:
  KernelChoice() : flags_(CpuFlags()) {}

  bool Has(int flag) const { return (flags_ & flag) != 0; }
  int flags() const { return flags_; }

  // True when |width| is a positive whole multiple of |step|.
  static bool Multiple(int width, int step) { return width > 0 && width % step == 0; }
  static bool Aligned(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
  }
  static bool Aligned(const void* p, int stride) { return Aligned(p) && (stride & 15) == 0; }

 private:
  int flags_;
};

// Byte offset of row |row| in a plane of |stride|, in pointer-sized arithmetic.
inline ptrdiff_t RowOffset(int row, int stride) {
  return static_cast<ptrdiff_t>(row) * stride;
}

// Turns one side of an operation upside down for a negative height: moves
// |plane| to row |rows| - 1 and negates |stride|.
template <typename T>
void FlipPlane(T*& plane, int& stride, int rows) {
  plane += RowOffset(rows - 1, stride);
  stride = -stride;
}

// Resolves a height for the side that a negative height flips: flips that
// side when |height| is negative and returns the number of rows.
template <typename T>
int FlipIfNegative(T*& plane, int& stride, int height) {
  if (height >= 0) return height;
  FlipPlane(plane, stride, -height);
  return -height;
}

// Rows of a 4:2:0 chroma plane for an image of |height| rows.
inline int HalfRows(int height) { return (height + 1) / 2; }

// Each entry point that widens or narrows through a row of its own uses a
// 16-byte aligned buffer of this many bytes per row.
constexpr int kRowBufferBytes = 10240;
// The widest image whose 32-bit rows fit that buffer.
constexpr int kMaxRowBufferPixels = kRowBufferBytes / 4;

}  // namespace pixan

#endif  // PIXAN_KERNEL_CHOICE_H_
