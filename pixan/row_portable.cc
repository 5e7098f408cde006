// Portable row kernels: the reference result of every kernel family.
#include <cstring>

#include "pixan/row.h"

namespace pixan {

namespace {

// Converts single rows of pixels between YUV layouts, 32-bit RGB and 16- or 24-bit RGB, and
// copies, mirrors, splits or fills rows, all in scalar code. Conversions from YUV with chroma end
// in YuvPixel, which clamps each channel and stores one word. Conversions from 32-bit RGB to YUV
// share loops that take the byte positions of the channels. No state is kept between calls, so
// rows can be processed in any order. Loops stop exactly at the given width, odd widths included,
// and a width of zero writes nothing.
inline int32_t ClampToByte(int32_t value) {
  return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// Stores the lowest byte first whatever the host byte order, and needs no alignment of dst. For
// example, 0xff102030 lands in memory as 30 20 10 ff.
inline void StoreWord(uint8_t* dst, uint32_t word) {
  dst[0] = static_cast<uint8_t>(word);
  dst[1] = static_cast<uint8_t>(word >> 8);
  dst[2] = static_cast<uint8_t>(word >> 16);
  dst[3] = static_cast<uint8_t>(word >> 24);
}

// Bit positions of alpha, red, green and blue in the output word.
struct WordOrder {
  int a, r, g, b;
};
// Because StoreWord puts the lowest byte first, the names read from the high end of the word. The
// bytes in memory are B G R A for kOrderARGB, A R G B for kOrderBGRA and R G B A for kOrderABGR.
constexpr WordOrder kOrderARGB = {24, 16, 8, 0};
constexpr WordOrder kOrderBGRA = {0, 8, 16, 24};
constexpr WordOrder kOrderABGR = {24, 0, 8, 16};

inline void YuvPixelIn(const WordOrder& o, uint8_t y, uint8_t u, uint8_t v, uint8_t* rgb) {
  YuvPixel(y, u, v, rgb, o.a, o.r, o.g, o.b);
}

// One chroma sample serves two neighbouring pixels. An odd last pixel takes a sample of its own,
// so u and v must hold (width + 1) / 2 entries: a width of 5 reads 3 of each.
void YuvRow422(const WordOrder& o, const uint8_t* y, const uint8_t* u, const uint8_t* v,
               uint8_t* rgb, int width) {
  int x = 0;
  for (; x + 1 < width; x += 2) {
    YuvPixelIn(o, y[0], u[0], v[0], rgb);
    YuvPixelIn(o, y[1], u[0], v[0], rgb + 4);
    y += 2;
    u += 1;
    v += 1;
    rgb += 8;
  }
  if (x < width) YuvPixelIn(o, y[0], u[0], v[0], rgb);
}

// Byte positions of blue, green and red inside a 4-byte source pixel.
struct PixelBytes {
  int b, g, r;
};
// These positions must stay in step with the kOrder constants: a shift of 24 there is byte 3 here,
// as for blue in BGRA. The alpha byte is not listed because luma and chroma ignore it.
constexpr PixelBytes kBytesARGB = {0, 1, 2};
constexpr PixelBytes kBytesBGRA = {3, 2, 1};
constexpr PixelBytes kBytesABGR = {2, 1, 0};

// The weights sum to 220 and the 128 rounds to nearest. White gives (220 * 255 + 128) >> 8 = 219,
// plus 16 is 235, and black gives 16, so the cast cannot cut off bits.
inline uint8_t LumaOf(int b, int g, int r) {
  return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
// The weights sum to zero, so any gray gives exactly 128. The sum can be negative and relies on an
// arithmetic right shift. Its extremes give 16 and 240, which fit a byte without clamping.
inline uint8_t ChromaUOf(int b, int g, int r) {
  return static_cast<uint8_t>(((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
}
inline uint8_t ChromaVOf(int b, int g, int r) {
  return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

void RgbToYRow(const PixelBytes& p, const uint8_t* src, uint8_t* y, int width) {
  for (int x = 0; x < width; ++x, src += 4) y[x] = LumaOf(src[p.b], src[p.g], src[p.r]);
}

// Averages each 2x2 block per channel before applying the chroma weights, dropping the fraction:
// 10, 11, 12 and 14 sum to 47 and give 11. A src_stride of 0 pairs the row with itself, which
// leaves only the horizontal average.
void RgbToUVRow(const PixelBytes& p, const uint8_t* src, int src_stride, uint8_t* u,
                uint8_t* v, int width) {
  const uint8_t* next = src + src_stride;
  int x = 0;
  for (; x + 1 < width; x += 2) {
    const int b = (src[p.b] + src[4 + p.b] + next[p.b] + next[4 + p.b]) >> 2;
    const int g = (src[p.g] + src[4 + p.g] + next[p.g] + next[4 + p.g]) >> 2;
    const int r = (src[p.r] + src[4 + p.r] + next[p.r] + next[4 + p.r]) >> 2;
    *u++ = ChromaUOf(b, g, r);
    *v++ = ChromaVOf(b, g, r);
    src += 8;
    next += 8;
  }
  // An odd last column has no right neighbour, so only its two vertical pixels are averaged, and
  // no byte beyond the row is read.
  if (x < width) {
    const int b = (src[p.b] + next[p.b]) >> 1;
    const int g = (src[p.g] + next[p.g]) >> 1;
    const int r = (src[p.r] + next[p.r]) >> 1;
    *u = ChromaUOf(b, g, r);
    *v = ChromaVOf(b, g, r);
  }
}

// Packed 4:2:2 chroma: |u_at| and |v_at| are the byte positions inside a
// 4-byte group.
void PackedYuvToUVRow(int u_at, int v_at, const uint8_t* src, int src_stride, uint8_t* u,
                      uint8_t* v, int width) {
  const uint8_t* next = src + src_stride;
  // Rounds up, so an odd width still reads a whole last group: a width of 5 reads 3 groups, or 12
  // bytes, from each row.
  const int samples = (width + 1) / 2;
  for (int k = 0; k < samples; ++k) {
    // The added 1 rounds halves up, so 10 and 11 give 11. This is the same rule as _mm_avg_epu8.
    u[k] = static_cast<uint8_t>((src[4 * k + u_at] + next[4 * k + u_at] + 1) >> 1);
    v[k] = static_cast<uint8_t>((src[4 * k + v_at] + next[4 * k + v_at] + 1) >> 1);
  }
}

inline uint16_t LoadHalf(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void StoreHalf(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
// Copies the top bits into the freed low bits so that the full range is reached: 31 becomes 248 |
// 7 = 255 and 0 stays 0. A plain shift would stop at 248.
inline uint8_t Widen5(int v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Widen6(int v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// Multiplying by 17 repeats the four bits in both halves of the byte, so 8 becomes 0x88 and 15
// becomes 255.
inline uint8_t Widen4(int v) { return static_cast<uint8_t>(v * 17); }

// Narrows two pixels into one 32-bit word at a time and an odd last pixel
// into one 16-bit word.
template <typename Narrow>
void NarrowTo16Row(const uint8_t* src, uint8_t* dst, int width, Narrow narrow) {
  int x = 0;
  for (; x + 1 < width; x += 2) {
    // The callback must return a value below 0x10000, since higher bits of the first pixel would
    // leak into the second. The first pixel takes the low half because StoreWord writes that half
    // first.
    const uint32_t pair = narrow(src) | (narrow(src + 4) << 16);
    StoreWord(dst, pair);
    src += 8;
    dst += 4;
  }
  if (x < width) StoreHalf(dst, narrow(src));
}

}  // namespace

void YuvPixel(uint8_t y, uint8_t u, uint8_t v, uint8_t* rgb, int ashift, int rshift,
              int gshift, int bshift) {
  // Fixed point with 6 fraction bits: 74 / 64 stretches luma after its offset of 16 is removed.
  // With neutral chroma of 128, y = 16 gives 0, y = 235 gives 16206 >> 6 = 253, and y = 255 gives
  // 276, which is clamped to 255.
  const int32_t t = (y - 16) * 74;
  const uint32_t b = ClampToByte((t + 127 * (u - 128)) >> 6);
  const uint32_t g = ClampToByte((t - 25 * (u - 128) - 52 * (v - 128)) >> 6);
  const uint32_t r = ClampToByte((t + 102 * (v - 128)) >> 6);
  // The constant is unsigned because 255 shifted left by 24 does not fit a signed int.
  StoreWord(rgb, (b << bshift) | (g << gshift) | (r << rshift) | (255u << ashift));
}

void I444ToARGBRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width) {
  for (int x = 0; x < width; ++x) YuvPixelIn(kOrderARGB, y[x], u[x], v[x], rgb + 4 * x);
}

void I422ToARGBRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width) {
  YuvRow422(kOrderARGB, y, u, v, rgb, width);
}

void I422ToBGRARow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width) {
  YuvRow422(kOrderBGRA, y, u, v, rgb, width);
}

void I422ToABGRRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width) {
  YuvRow422(kOrderABGR, y, u, v, rgb, width);
}

void I411ToARGBRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb,
                   int width) {
  // Pixel x uses chroma x / 4; a last partial group shares the next sample.
  for (int x = 0; x < width; ++x) {
    YuvPixelIn(kOrderARGB, y[x], u[x / 4], v[x / 4], rgb + 4 * x);
  }
}

// Luma is copied to the three color bytes without the offset and scaling of YuvPixel, so y = 16
// gives gray 16, not black.
void I400ToARGBRow(const uint8_t* y, uint8_t* rgb, int width) {
  for (int x = 0; x < width; ++x) {
    rgb[4 * x] = rgb[4 * x + 1] = rgb[4 * x + 2] = y[x];
    rgb[4 * x + 3] = 255;
  }
}

void ARGBToYRow(const uint8_t* src, uint8_t* y, int width) {
  RgbToYRow(kBytesARGB, src, y, width);
}
void BGRAToYRow(const uint8_t* src, uint8_t* y, int width) {
  RgbToYRow(kBytesBGRA, src, y, width);
}
void ABGRToYRow(const uint8_t* src, uint8_t* y, int width) {
  RgbToYRow(kBytesABGR, src, y, width);
}

void ARGBToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width) {
  RgbToUVRow(kBytesARGB, src, src_stride, u, v, width);
}
void BGRAToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width) {
  RgbToUVRow(kBytesBGRA, src, src_stride, u, v, width);
}
void ABGRToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width) {
  RgbToUVRow(kBytesABGR, src, src_stride, u, v, width);
}

void YUY2ToYRow(const uint8_t* src, uint8_t* y, int width) {
  for (int x = 0; x < width; ++x) y[x] = src[2 * x];
}
void UYVYToYRow(const uint8_t* src, uint8_t* y, int width) {
  for (int x = 0; x < width; ++x) y[x] = src[2 * x + 1];
}
// In YUY2 a group is Y0 U Y1 V, which puts chroma at bytes 1 and 3. UYVY swaps each byte pair, so
// its chroma is at 0 and 2.
void YUY2ToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width) {
  PackedYuvToUVRow(1, 3, src, src_stride, u, v, width);
}
void UYVYToUVRow(const uint8_t* src, int src_stride, uint8_t* u, uint8_t* v, int width) {
  PackedYuvToUVRow(0, 2, src, src_stride, u, v, width);
}

// All four bytes are read before the first is written, so src and dst may be the same row.
// Applying the swap twice restores the input.
void ABGRToARGBRow(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 4) {
    const uint8_t r = src[0], g = src[1], b = src[2], a = src[3];
    dst[0] = b;
    dst[1] = g;
    dst[2] = r;
    dst[3] = a;
  }
}

void RGB24ToARGBRow(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 3, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
  }
}

void RAWToARGBRow(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 3, dst += 4) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    dst[3] = 255;
  }
}

void RGB565ToARGBRow(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 2, dst += 4) {
    const int w = LoadHalf(src);
    dst[0] = Widen5(w & 0x1f);
    dst[1] = Widen6((w >> 5) & 0x3f);
    // LoadHalf yields at most 16 bits, so shifting by 11 leaves just the 5 red bits and no mask is
    // needed.
    dst[2] = Widen5(w >> 11);
    dst[3] = 255;
  }
}

void ARGB1555ToARGBRow(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 2, dst += 4) {
    const int w = LoadHalf(src);
    dst[0] = Widen5(w & 0x1f);
    dst[1] = Widen5((w >> 5) & 0x1f);
    dst[2] = Widen5((w >> 10) & 0x1f);
    // The single alpha bit becomes fully opaque or fully transparent.
    dst[3] = (w & 0x8000) ? 255 : 0;
  }
}

void ARGB4444ToARGBRow(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 2, dst += 4) {
    const int w = LoadHalf(src);
    dst[0] = Widen4(w & 0xf);
    dst[1] = Widen4((w >> 4) & 0xf);
    dst[2] = Widen4((w >> 8) & 0xf);
    dst[3] = Widen4(w >> 12);
  }
}

void ARGBToRGB24Row(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 3) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
}

void ARGBToRAWRow(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 3) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
  }
}

void ARGBToRGB565Row(const uint8_t* src, uint8_t* dst, int width) {
  NarrowTo16Row(src, dst, width, [](const uint8_t* p) -> uint32_t {
    // Low bits are cut, not rounded, and alpha is dropped. Blue 255, green 128 and red 8 give 31 |
    // 32 << 5 | 1 << 11 = 0x0c1f.
    return (p[0] >> 3) | ((p[1] >> 2) << 5) | ((p[2] >> 3) << 11);
  });
}

void ARGBToARGB1555Row(const uint8_t* src, uint8_t* dst, int width) {
  NarrowTo16Row(src, dst, width, [](const uint8_t* p) -> uint32_t {
    // Alpha keeps only its top bit, so values from 128 upward count as opaque.
    return (p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10) | ((p[3] >> 7) << 15);
  });
}

void ARGBToARGB4444Row(const uint8_t* src, uint8_t* dst, int width) {
  NarrowTo16Row(src, dst, width, [](const uint8_t* p) -> uint32_t {
    return (p[0] >> 4) | ((p[1] >> 4) << 4) | ((p[2] >> 4) << 8) | ((p[3] >> 4) << 12);
  });
}

void CopyRow(const uint8_t* src, uint8_t* dst, int count) {
  // The test keeps a negative count from turning into a huge size_t.
  if (count > 0) memcpy(dst, src, static_cast<size_t>(count));
}

void MirrorRow(const uint8_t* src, uint8_t* dst, int count) {
  // Two bytes per iteration, then a last single byte of an odd count.
  const uint8_t* end = src + count;
  int x = 0;
  for (; x + 1 < count; x += 2) {
    // Reads backwards from the end while writing forwards, so the two rows must not overlap. For a
    // count of 3, this step writes source bytes 2 and 1, and the tail writes byte 0.
    dst[x] = end[-1 - x];
    dst[x + 1] = end[-2 - x];
  }
  if (x < count) dst[x] = end[-1 - x];
}

void ARGBMirrorRow(const uint8_t* src, uint8_t* dst, int width) {
  const uint8_t* end = src + 4 * static_cast<ptrdiff_t>(width);
  // Moves whole 4-byte pixels, so their order is reversed but the channel order inside each one is
  // kept.
  for (int x = 0; x < width; ++x) memcpy(dst + 4 * x, end - 4 * (x + 1), 4);
}

void MirrorRowUV(const uint8_t* src_uv, uint8_t* u, uint8_t* v, int width) {
  const uint8_t* end = src_uv + 2 * static_cast<ptrdiff_t>(width);
  for (int x = 0; x < width; ++x) {
    // Walks the pairs from the last to the first. U stays the first byte of its pair, so the
    // planes come out mirrored but not swapped.
    u[x] = end[-2 - 2 * x];
    v[x] = end[-1 - 2 * x];
  }
}

void SplitUV(const uint8_t* src_uv, uint8_t* u, uint8_t* v, int width) {
  for (int x = 0; x < width; ++x) {
    u[x] = src_uv[2 * x];
    v[x] = src_uv[2 * x + 1];
  }
}

void SetRow8(uint8_t* dst, uint8_t value, int count) {
  if (count > 0) memset(dst, value, static_cast<size_t>(count));
}

}  // namespace pixan
