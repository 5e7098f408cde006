// Row kernels of the ARGB operations of the video effects: blend, premultiply
// and un-premultiply by alpha, grey, colour matrix, colour table, quantise,
// and the two kernels of the box blur (a row of the cumulative-sum table and
// the box average from two table rows).
//
// Pixels are the bytes B, G, R, A; colour means B, G and R and alpha passes
// through unchanged unless said. In-place kernels read and write one row.
// Where a SIMD form rounds or saturates differently from its portable twin
// the difference is stated beside it. SIMD forms take a positive multiple of
// their step (the blend forms take any width) and need the named pointers
// 16-byte aligned.

#ifndef PIXAN_ARGB_ROW_H_
#define PIXAN_ARGB_ROW_H_

#include <cstddef>
#include <cstdint>

#include "pixan/kernel_choice.h"

namespace pixan {

// Un-premultiply factors by alpha: entry 0 = 256, entry a = 65536 / a
// (rounded down) for 1 <= a <= 254, entry 255 = 256.
extern const uint32_t kARGBReciprocalTable[256];

// Premultiplied foreground over background: colour f + ((k * (256 - F.A)) >> 8),
// alpha 255. Portable: bytes add modulo 256; SIMD: unsigned saturation at 255.
// The SIMD forms take any width (none for a width <= 0) and no alignment.
void ARGBBlendRow(const uint8_t* fg, const uint8_t* bg, uint8_t* dst, int width);

// Premultiply: v' = (v * a * 66049) >> 24. All forms agree. Step 4, source and
// destination aligned.
void ARGBAttenuateRow(const uint8_t* src, uint8_t* dst, int width);

// Un-premultiply. Portable: alpha 0 copies the pixel, else
// v' = min(255, (v * table[a]) >> 8). SSE2 (step 4, both rows aligned):
// v' = min(255, (v * 257 * (table[a] mod 65536)) >> 16) for every alpha, so
// alpha 1 gives colour 0.
void ARGBUnattenuateRow(const uint8_t* src, uint8_t* dst, int width);

// Grey in place: B = G = R = (28 B + 152 G + 76 R) >> 8. Both forms agree;
// SSSE3 step 8, row aligned.
void ARGBGrayRow(uint8_t* row, int width);

// Colour matrix in place: new B = clamp((B m0 + G m1 + R m2 + A m3) >> 7),
// G with m4..m7, R with m8..m11. The SSSE3 form (step 8, row aligned)
// saturates the pair sums B m0 + G m1 and R m2 + A m3 and their sum to
// signed 16 bits.
void ARGBColorMatrixRow(uint8_t* row, const int8_t* matrix, int width);

// Colour table in place: each channel c (alpha included) becomes
// table[4 * value + c].
void ARGBColorTableRow(uint8_t* row, const uint8_t* table, int width);

// Quantise colour in place: v' = ((v * scale) >> 16) * size + offset.
// Portable: full 32-bit scale, result modulo 256. SSE2 (step 4, row aligned):
// the low 16 bits of scale, size and offset, 16-bit arithmetic, result
// saturated to 0..255.
void ARGBQuantizeRow(uint8_t* row, int scale, int interval_size, int interval_offset,
                     int width);

// One row of the cumulative-sum table: four 32-bit entries per pixel, each
// the running sum of its channel along the row plus the |previous| row's
// entry (wrapping). Both forms agree; the SSE2 form takes any width.
void ComputeCumulativeSumRow(const uint8_t* row, int32_t* cumsum, const int32_t* previous,
                             int width);

// Box averages of |count| pixels from the top and bottom table rows, the box
// |box_entries| table entries (4 per pixel) wide and |area| pixels large:
// sum = T[c] - T[W + c] - K[c] + K[W + c]. Portable: sum / area truncated, low
// byte stored. SSE2 (any count): sum times the single-precision 1.0f / area,
// rounded to nearest and saturated to 0..255. |area| must be positive.
void CumulativeSumToAverage(const int32_t* top, const int32_t* bottom, int box_entries,
                            int area, uint8_t* dst, int count);

// The box averages of output pixels x0 .. x1 - 1 of one blur row whose
// boxes, columns max(x - radius, 0) .. min(x + radius, width - 1) of |rows|
// table rows, are clipped to the image: the sums left of column 0 are 0.
// |top| and |bottom| are the table rows at column 0; |dst| the output row.
// Each pixel as CumulativeSumToAverage (and its SSE2 form) of its own box.
void ClippedBoxAverages(const int32_t* top, const int32_t* bottom, int x0, int x1, int radius,
                        int width, int rows, uint8_t* dst);

// Two-row filter: |dst| from the row at |src| and the row |src_distance|
// bytes after it, weight f (0..256) of the second. Portable: every byte
// (s0 * (256 - f) + s1 * f) >> 8, two pixels per step (an odd width reads and
// computes one pixel more), then a copy of the last computed pixel after
// them. SSSE3 (step 4): with g = f >> 1, g = 0 copies the first row, g = 64
// gives (s0 + s1 + 1) >> 1, else (s0 * (128 - g) + s1 * g) >> 7; then four
// copies of the last pixel after the row. Callers leave room for these
// writes.
void ScaleARGBFilterRows(uint8_t* dst, const uint8_t* src, ptrdiff_t src_distance, int width,
                         int f);

// The two-row filter of |width| pixels from |src0| and |src1| into |dst|,
// reading nothing past either source row: whole steps run in place, the
// last pixels from padded copies. |dst| has room for width + 4 pixels and
// pixel |width| becomes a copy of the last one. |ssse3| takes the SSSE3
// kernel (sources and |dst| 16-byte aligned).
void ARGBFilterRowsBounded(uint8_t* dst, const uint8_t* src0, const uint8_t* src1, int width,
                           int f, bool ssse3);

#if defined(PIXAN_X86)
void ScaleARGBFilterRows_SSSE3(uint8_t* dst, const uint8_t* src, ptrdiff_t src_distance,
                               int width, int f);
void ARGBBlendRow_SSE2(const uint8_t* fg, const uint8_t* bg, uint8_t* dst, int width);
void ARGBBlendRow_SSSE3(const uint8_t* fg, const uint8_t* bg, uint8_t* dst, int width);
void ARGBAttenuateRow_SSE2(const uint8_t* src, uint8_t* dst, int width);
void ARGBAttenuateRow_SSSE3(const uint8_t* src, uint8_t* dst, int width);
void ARGBUnattenuateRow_SSE2(const uint8_t* src, uint8_t* dst, int width);
void ARGBGrayRow_SSSE3(uint8_t* row, int width);
void ARGBColorMatrixRow_SSSE3(uint8_t* row, const int8_t* matrix, int width);
// The SSSE3 form's results, step 8, any alignment.
void ARGBColorMatrixRow_AVX2(uint8_t* row, const int8_t* matrix, int width);
// The portable form's results, step 16, any alignment.
void ARGBColorTableRow_AVX512VBMI(uint8_t* row, const uint8_t* table, int width);
void ARGBQuantizeRow_SSE2(uint8_t* row, int scale, int interval_size, int interval_offset,
                          int width);
void ComputeCumulativeSumRow_SSE2(const uint8_t* row, int32_t* cumsum, const int32_t* previous,
                                  int width);
void CumulativeSumToAverage_SSE2(const int32_t* top, const int32_t* bottom, int box_entries,
                                 int area, uint8_t* dst, int count);
void ClippedBoxAverages_SSE2(const int32_t* top, const int32_t* bottom, int x0, int x1,
                             int radius, int width, int rows, uint8_t* dst);
#endif

}  // namespace pixan

#endif  // PIXAN_ARGB_ROW_H_
