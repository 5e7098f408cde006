// Copy and fill kernels on the processor's string instructions.
#include "pixan/row.h"

#if defined(PIXAN_X86)

namespace pixan {

// Only whole 4-byte words are copied: a count of 10 moves 8 bytes and leaves the last two
// untouched.
void CopyRow_X86(const uint8_t* src, uint8_t* dst, int count) {
  if (count <= 0) return;
  size_t words = static_cast<size_t>(count) / 4;
  asm volatile("rep movsl" : "+S"(src), "+D"(dst), "+c"(words) : : "memory");
}

void SetRow32_X86(uint8_t* dst, uint32_t value, int count) {
  if (count <= 0) return;
  size_t words = static_cast<size_t>(count) / 4;
  asm volatile("rep stosl" : "+D"(dst), "+c"(words) : "a"(value) : "memory");
}

void SetRows32_X86(uint8_t* dst, uint32_t value, int width, int dst_stride, int height) {
  if (width <= 0) return;
  for (int row = 0; row < height; ++row) {
    // The string store advances its pointer and counts its register down to zero, so each row
    // needs fresh copies of both.
    uint8_t* p = dst;
    size_t words = static_cast<size_t>(width);
    asm volatile("rep stosl" : "+D"(p), "+c"(words) : "a"(value) : "memory");
    dst += dst_stride;
  }
}

}  // namespace pixan

#endif  // PIXAN_X86
