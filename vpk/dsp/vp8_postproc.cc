/*
 * Turns the decoded frame into the picture handed out, by blending it with the previous output,
 * smoothing it, flattening blocky areas and adding noise, as the request's flags ask.
 * vp8_postproc_frame drives this and keeps the state that spans frames: the processed picture in
 * post_proc_buffer, the last quantizer index and the noise table. Smoothing runs as a row pass and
 * then a column pass, each of which a runner may split into parts. Kernels go through dispatch
 * slots, whose plain forms are defined here. The blend must come before the smoothing, because it
 * needs the previous output still in post_proc_buffer.
 */
#include "vpk/dsp/vp8_postproc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "vpk/core/vp8_dispatch.h"
#include "vpk/core/vp8_error.h"
#include "vpk/core/vp8_tables.h"
#include "vpk/dsp/vp8_simd.h"

// The plain column filter adds a start of 0..63, a column offset of 0..127 and a row offset of
// 0..127, so its highest index is 317, inside the table.
const uint8_t vp8_postproc_rv[440] = {
    8, 5, 2, 2, 8, 12, 4, 9, 8, 3, 0, 3, 9, 0, 0, 0, 12, 4, 5, 10,
    15, 13, 13, 10, 10, 5, 12, 11, 14, 15, 3, 0, 9, 12, 13, 0, 15, 9, 15, 0,
    13, 4, 12, 4, 13, 2, 11, 6, 8, 3, 10, 2, 15, 15, 14, 7, 8, 9, 1, 14,
    9, 0, 11, 8, 5, 5, 12, 9, 9, 1, 15, 6, 6, 2, 14, 15, 12, 9, 5, 13,
    11, 4, 8, 10, 9, 12, 4, 3, 2, 14, 6, 15, 3, 10, 13, 12, 4, 13, 1, 14,
    9, 15, 0, 6, 7, 12, 12, 4, 7, 2, 6, 13, 12, 0, 9, 10, 4, 9, 6, 6,
    0, 11, 3, 6, 4, 2, 2, 5, 13, 11, 3, 7, 5, 10, 10, 10, 8, 10, 14, 11,
    4, 8, 6, 14, 3, 14, 3, 10, 8, 0, 13, 8, 11, 8, 15, 10, 4, 2, 2, 12,
    8, 7, 11, 12, 7, 10, 4, 8, 2, 5, 11, 11, 13, 0, 12, 7, 8, 6, 15, 2,
    13, 8, 1, 1, 9, 14, 3, 5, 11, 2, 5, 7, 14, 10, 1, 4, 6, 8, 7, 9,
    12, 4, 11, 14, 9, 5, 1, 2, 4, 1, 4, 10, 12, 10, 9, 8, 4, 5, 7, 13,
    2, 8, 2, 15, 5, 11, 12, 9, 10, 12, 11, 5, 14, 15, 8, 10, 0, 12, 12, 6,
    14, 7, 11, 10, 11, 13, 14, 7, 3, 3, 2, 12, 15, 15, 2, 12, 7, 3, 5, 2,
    11, 13, 7, 5, 0, 15, 8, 9, 10, 15, 7, 10, 14, 15, 12, 9, 4, 10, 8, 5,
    14, 3, 13, 8, 12, 13, 13, 7, 11, 9, 4, 7, 2, 3, 4, 15, 10, 12, 4, 1,
    0, 6, 8, 8, 12, 1, 15, 1, 14, 8, 14, 9, 14, 10, 0, 11, 0, 10, 10, 6,
    9, 6, 0, 15, 5, 7, 10, 12, 4, 13, 3, 11, 9, 8, 7, 6, 0, 6, 11, 8,
    1, 0, 9, 13, 9, 2, 2, 11, 4, 14, 2, 2, 10, 1, 2, 4, 14, 0, 0, 4,
    7, 10, 15, 0, 12, 13, 14, 14, 2, 5, 9, 8, 6, 8, 1, 7, 9, 3, 12, 1,
    14, 3, 13, 2, 4, 2, 2, 12, 4, 7, 15, 15, 10, 12, 14, 6, 3, 14, 3, 6,
    11, 7, 0, 7, 4, 11, 14, 1, 5, 4, 6, 5, 8, 14, 2, 0, 1, 2, 7, 1,
    15, 3, 15, 4, 5, 10, 8, 6, 6, 2, 15, 8, 2, 3, 9, 15, 2, 15, 7, 1,
};

namespace {

// Room for one row or column of the widest plane with the filters' margins.
constexpr int kPpLineMax = kVp8MaxFrameDimension + 64;
// Size of the noise table that vp8_postproc_make_noise fills. A row starts at an offset of up to
// 255, so rows of up to 2817 pixels read it without wrapping.
constexpr int kPpNoiseSize = 3072;

inline int PpAbs(int v) { return v < 0 ? -v : v; }

// The five-tap smoothing of |p| with neighbours a, b (before) and c, d
// (after), or |p| itself when one of them is further than |limit| from it.
inline uint8_t PpSmooth(int a, int b, int p, int c, int d, int limit) {
  // One far neighbour is enough to leave the pixel alone, which keeps real edges sharp. A negative
  // limit rejects every pixel, and a limit of 0 passes only five equal values, whose average is
  // the pixel itself.
  if (PpAbs(a - p) > limit || PpAbs(b - p) > limit || PpAbs(c - p) > limit ||
      PpAbs(d - p) > limit) {
    return static_cast<uint8_t>(p);
  }
  // The weights 1, 1, 4, 1, 1 add up to 8, and the 4 rounds. With 10, 10 before, a pixel of 14 and
  // 14, 14 after, the sum is 108 and the result 13, provided the limit is at least 4.
  return static_cast<uint8_t>((a + b + 4 * p + c + d + 4) >> 3);
}

// One line (row or column) of the flat-area filter. |line| holds the
// unfiltered values with 8 copies of the first before and 17 of the last
// after, starting at line[8]; |out| is written at |step| apart.
template <typename Dither>
void PpFlatLine(const uint8_t* line, int count, int limit, uint8_t* out, int step,
                Dither dither) {
  // Running sum and sum of squares of a 15-pixel window. Updating them costs the same at each
  // position whatever the window's width.
  int sum = 0;
  int sumsq = 0;
  // Window of position 0 covers -7..7.
  for (int i = -7; i <= 7; ++i) {
    const int v = line[8 + i];
    sum += v;
    sumsq += v * v;
  }
  for (int k = 0; k < count; ++k) {
    const int p = line[8 + k];
    // The left side is 225 times the window's variance, so no division is needed. Fourteen pixels
    // of 100 and one of 103 give 126, which is flat under a limit of 833 but not under 56. At most
    // it is about 14.6 million, well within an int.
    if (15 * sumsq - sum * sum < limit) {
      // The pixel counts twice, making 16 weights for the shift by 4, with the dither in place of
      // the rounding term. Positions that are not flat are not written, so |out| must already hold
      // their pixels.
      out[k * step] = static_cast<uint8_t>((dither(k) + sum + p) >> 4);
    }
    // Slides the window on to k - 6..k + 8. The values come from |line|, not |out|, so filtered
    // pixels never feed later windows. The step after the last pixel still reads 8 beyond it,
    // inside the 17 copies.
    const int leaving = line[8 + k - 7];
    const int entering = line[8 + k + 8];
    sum += entering - leaving;
    sumsq += entering * entering - leaving * leaving;
  }
}

// Sizes are 16 and 8 for luma, and 8 and 4 for the matching chroma. The 4 case has no dispatch
// slot here and goes through the row loop.
void PpCopyBlock(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int size) {
  if (size == 16) {
    vp8_copy_16x16(src, src_stride, dst, dst_stride);
  } else if (size == 8) {
    vp8_copy_8x8(src, src_stride, dst, dst_stride);
  } else {
    for (int r = 0; r < size; ++r) {
      memcpy(dst + r * dst_stride, src + r * src_stride, static_cast<size_t>(size));
    }
  }
}

// output = (w × current + (16 − w) × output + 8) >> 4.
void PpBlendLoop(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int weight,
                 int size) {
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      uint8_t& o = dst[r * dst_stride + c];
      // Weight 16 gives the current pixel and weight 0 keeps the output. With weight 4, current
      // 100 and output 80 the sum is 400 + 960 + 8 = 1368, and the result 85.
      o = static_cast<uint8_t>((weight * src[r * src_stride + c] + (16 - weight) * o + 8) >> 4);
    }
  }
}

void PpBlend(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int weight,
             int size) {
  if (size == 16) {
    vp8_mfqe_blend_16x16(src, src_stride, dst, dst_stride, weight);
  } else if (size == 8) {
    vp8_mfqe_blend_8x8(src, src_stride, dst, dst_stride, weight);
  } else {
    PpBlendLoop(src, src_stride, dst, dst_stride, weight, size);
  }
}

// The variance kernels are called for the squared error they store through the last argument;
// their return value is dropped. |size| is 8 or 4.
uint32_t PpChromaSse(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride,
                     int size) {
  uint32_t sse = 0;
  if (size == 8) {
    vp8_variance_8x8(a, a_stride, b, b_stride, &sse);
  } else {
    vp8_variance_4x4(a, a_stride, b, b_stride, &sse);
  }
  return sse;
}

// Counts halvings down to 1, so 40 gives 5. Values of 1 and below give 0, which lets a block with
// no activity go through without a special case.
int PpFloorLog2(int v) {
  int r = 0;
  while (v > 1) {
    v >>= 1;
    ++r;
  }
  return r;
}

// Blends or copies one block of luma |size| (16 or 8) with its chroma.
void MfqeBlock(const uint8_t* y, const uint8_t* u, const uint8_t* v, int y_stride,
               int uv_stride, uint8_t* yd, uint8_t* ud, uint8_t* vd, int yd_stride,
               int uvd_stride, int size, int qc, int qp) {
  // With a stride of 0 each row is compared with these same 16 zeros, so the variance kernels
  // measure the spread of the block itself.
  alignas(16) static const uint8_t kZeros[16] = {};
  const int uv_size = size / 2;
  // The shifts divide by the pixel count: 256 or 64 for luma, 64 or 16 for chroma. Blocks of both
  // sizes can then be held to the same thresholds.
  const int shift = size == 16 ? 8 : 6;
  const int round = 1 << (shift - 1);
  const int uv_shift = size == 16 ? 6 : 4;
  const int uv_round = 1 << (uv_shift - 1);
  uint32_t sse = 0;
  int actd, act;
  uint32_t diff_sse = 0;
  if (size == 16) {
    // |yd| still holds the previous output here, so actd is the activity of the old block and act
    // that of the new one. The squared error between the two goes to diff_sse.
    actd = static_cast<int>((vp8_variance_16x16(yd, yd_stride, kZeros, 0, &sse) + round) >> shift);
    act = static_cast<int>((vp8_variance_16x16(y, y_stride, kZeros, 0, &sse) + round) >> shift);
    vp8_variance_16x16(y, y_stride, yd, yd_stride, &diff_sse);
  } else {
    actd = static_cast<int>((vp8_variance_8x8(yd, yd_stride, kZeros, 0, &sse) + round) >> shift);
    act = static_cast<int>((vp8_variance_8x8(y, y_stride, kZeros, 0, &sse) + round) >> shift);
    vp8_variance_8x8(y, y_stride, yd, yd_stride, &diff_sse);
  }
  // Despite the names, these three are mean squared differences per pixel, not sums of absolute
  // differences. That is why they are compared with the square of thr.
  const uint32_t sad = (diff_sse + static_cast<uint32_t>(round)) >> shift;
  const uint32_t usad =
      (PpChromaSse(u, uv_stride, ud, uvd_stride, uv_size) + static_cast<uint32_t>(uv_round)) >>
      uv_shift;
  const uint32_t vsad =
      (PpChromaSse(v, uv_stride, vd, uvd_stride, uv_size) + static_cast<uint32_t>(uv_round)) >>
      uv_shift;
  const int qdiff = qc - qp;
  // The allowed difference grows with the quantizer gap, the old block's activity and the old
  // quantizer. With qc 60, qp 40 and actd 30 it is 2 + 4 + 5 / 2 = 8, so thr2 is 64.
  const int thr = (qdiff >> 3) + PpFloorLog2(actd) + PpFloorLog2(qp) / 2;
  const uint32_t thr2 = static_cast<uint32_t>(thr * thr);
  // Chroma must be four times closer than luma, below 16 when thr2 is 64. The test of actd rejects
  // an old block over five times as active as the new one. Requiring thr above 0 also guards the
  // division below.
  if (thr > 0 && sad < thr2 && 4 * usad < thr2 && 4 * vsad < thr2 && actd <= 5 * act) {
    // The more the blocks differ, the more the new one counts: sad 9 with thr 8 gives 3 * 16 / 8 =
    // 6 sixteenths. As sad is below thr squared, its rounded root is at most thr and the weight at
    // most 16. The shift needs qdiff to be non-negative; vp8_postproc_frame calls in with at least
    // 10.
    const int weight = (vp8_int_sqrt_rounded(sad) * 16 / thr) >> (qdiff >> 5);
    // A weight of 0 means the previous output stays as it is, which the untouched destination
    // already provides.
    if (weight > 0) {
      PpBlend(y, y_stride, yd, yd_stride, weight, size);
      PpBlend(u, uv_stride, ud, uvd_stride, weight, uv_size);
      PpBlend(v, uv_stride, vd, uvd_stride, weight, uv_size);
    }
    return;
  }
  // The blocks are too different to mix, so the current frame replaces the old output in all three
  // planes.
  PpCopyBlock(y, y_stride, yd, yd_stride, size);
  PpCopyBlock(u, uv_stride, ud, uvd_stride, uv_size);
  PpCopyBlock(v, uv_stride, vd, uvd_stride, uv_size);
}

inline bool MfqeSmallMv(const vp8_mv& mv) { return PpAbs(mv.row) <= 2 && PpAbs(mv.col) <= 2; }

// 4 for the whole macroblock, else a bit per qualifying 8×8 quarter in the
// low four bits shifted by 4 (so 0 means none).
int MfqeQualify(const vp8_mode_info* mi, int* quarters) {
  *quarters = 0;
  // Tested before the mode, so a macroblock with this flag qualifies as a whole whatever its
  // motion vectors are.
  if (mi->mb_skip_coeff) {
    return 4;
  }
  if (mi->mode == VP8_SPLITMV) {
    // The first 4×4 block of each quarter, in a grid of four blocks a row. Quarter 3 starts at 10
    // and covers blocks 10, 11, 14 and 15, each of which must have a small vector.
    static const int kFirst[4] = {0, 2, 8, 10};
    for (int q = 0; q < 4; ++q) {
      const int b = kFirst[q];
      if (MfqeSmallMv(mi->bmi[b].mv) && MfqeSmallMv(mi->bmi[b + 1].mv) &&
          MfqeSmallMv(mi->bmi[b + 4].mv) && MfqeSmallMv(mi->bmi[b + 5].mv)) {
        *quarters |= 1 << q;
      }
    }
    // The return value 1 only says that |quarters| has to be looked at; the mask itself is in its
    // bits 0..3. Four qualifying quarters still give 1, not 4, and are then judged one by one.
    return *quarters ? 1 : 0;
  }
  if (mi->ref_frame != VP8_INTRA_FRAME && MfqeSmallMv(mi->mv)) {
    return 4;
  }
  return 0;
}

}  // namespace

int vp8_int_sqrt_rounded(uint32_t x) {
  // The floating-point root is only a first guess, and the two loops move it to the exact floor.
  // Their products are 64-bit because (r + 1)² can pass 32 bits for the largest inputs. After
  // rounding, 12 gives 3 and 13 gives 4.
  uint32_t r = static_cast<uint32_t>(std::sqrt(static_cast<double>(x)));
  while (static_cast<uint64_t>(r) * r > x) --r;
  while (static_cast<uint64_t>(r + 1) * (r + 1) <= x) ++r;
  // Round to the nearer root: x - r² > r means x is closer to (r + 1)².
  if (x - r * r > r) ++r;
  return static_cast<int>(r);
}

void vp8_postproc_copy_with_margins(const uint8_t* src, uint8_t* dst, int src_stride,
                                    int dst_stride, int rows, int cols) {
  // Both planes are mostly out of the nearer caches by now (the source was
  // loop-filtered a frame's worth of work ago, the destination written a
  // frame before): the row kPpCopyAhead rows on is fetched as each row is
  // copied, or the copy waits on most of its lines.
  constexpr int kPpCopyAhead = 8;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    // The last 8 rows fetch nothing ahead, since the row they would ask for is past the plane.
    if (r + kPpCopyAhead < rows) {
      const uint8_t* s_ahead = s + static_cast<ptrdiff_t>(kPpCopyAhead) * src_stride;
      uint8_t* d_ahead = d + static_cast<ptrdiff_t>(kPpCopyAhead) * dst_stride;
      for (int c = 0; c < cols; c += 64) {
        __builtin_prefetch(s_ahead + c, 0);
        __builtin_prefetch(d_ahead + c, 1);
      }
    }
    memcpy(d, s, static_cast<size_t>(cols));
    // |dst| needs 8 writable bytes on both sides of each row, and |cols| must be at least 1 for
    // the edge pixels to exist.
    memset(d - 8, s[0], 8);
    memset(d + cols, s[cols - 1], 8);
  }
}

// The vertical taps read two rows above and two below the area, so |src| needs valid pixels there.
// |dst| must be a separate plane: written in place, rows already smoothed would feed the taps of
// the rows after them.
void vp8_postproc_down_and_across_plain(const uint8_t* src, uint8_t* dst, int src_stride,
                                        int dst_stride, int rows, int cols, int limit) {
  uint8_t line[kPpLineMax];
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + r * src_stride;
    uint8_t* d = dst + r * dst_stride;
    // Vertical pass into the line (with 8 margin bytes each side).
    for (int c = 0; c < cols; ++c) {
      line[8 + c] = PpSmooth(s[c - 2 * src_stride], s[c - src_stride], s[c], s[c + src_stride],
                             s[c + 2 * src_stride], limit);
    }
    memset(line, line[8], 8);
    memset(line + 8 + cols, line[8 + cols - 1], 8);
    // The destination margins take the edge pixels as the vertical pass left them; the horizontal
    // pass may still change the first and last pixel of the row.
    memcpy(d - 8, line, 8);
    memcpy(d + cols, line + 8 + cols, 8);
    // Horizontal pass from the vertical results.
    for (int c = 0; c < cols; ++c) {
      const uint8_t* p = line + 8 + c;
      d[c] = PpSmooth(p[-2], p[-1], p[0], p[1], p[2], limit);
    }
  }
}

void vp8_postproc_mb_across_plain(const uint8_t* src, int src_stride, uint8_t* dst,
                                  int dst_stride, int rows, int cols, int limit) {
  uint8_t line[kPpLineMax];
  for (int r = 0; r < rows; ++r) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(r) * src_stride;
    uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    // The whole row is copied with its margins before anything is written, so |src| and |dst| may
    // be the same plane.
    memset(line, row[0], 8);
    memcpy(line + 8, row, static_cast<size_t>(cols));
    memset(line + 8 + cols, row[cols - 1], 17);
    // The flat filter skips pixels that are not flat, so a separate destination must receive the
    // row first.
    if (out != row) memcpy(out, row, static_cast<size_t>(cols));
    // A constant 8 is plain rounding for the shift by 4; the pass down the columns uses varying
    // dither instead.
    PpFlatLine(line, cols, limit, out, 1, [](int) { return 8; });
  }
}

void vp8_postproc_mb_down_plain(uint8_t* plane, int stride, int rows, int cols, int limit) {
  uint8_t line[kPpLineMax];
  // Drawn once per call and shared by all its columns. Splitting the columns over several calls
  // would therefore change the dither, which is why PpSmooth runs this form in one part.
  const int start = rand() & 63;
  for (int c = 0; c < cols; ++c) {
    uint8_t* column = plane + c;
    memset(line, column[0], 8);
    for (int r = 0; r < rows; ++r) {
      line[8 + r] = column[r * stride];
    }
    memset(line + 8 + rows, column[(rows - 1) * stride], 17);
    // The step of 17 gives neighbouring columns different stretches of the table, so the dither
    // does not line up into horizontal streaks.
    const uint8_t* rv = vp8_postproc_rv + start + ((17 * c) & 127);
    PpFlatLine(line, rows, limit, column, stride, [rv](int r) { return rv[r & 127]; });
  }
}

void vp8_postproc_add_noise_plain(uint8_t* plane, const int8_t* noise,
                                  const int8_t* black_clamp, const int8_t* white_clamp,
                                  const int8_t* /*both_clamp*/, int width, int height,
                                  int stride) {
  // Pulling pixels in by the largest noise value keeps the sum within a byte. With clamps of 5
  // pixels are held to 5..250, and noise of -5..5 then ends within 0..255.
  const int low = black_clamp[0];
  const int high = 255 - white_clamp[0];
  for (int r = 0; r < height; ++r) {
    uint8_t* row = plane + r * stride;
    // A row wider than the table takes its noise from the table's start
    // again rather than reading past it.
    int at = rand() & 255;
    for (int c = 0; c < width; ++c, ++at) {
      if (at >= kPpNoiseSize) at = 0;
      const int v = std::clamp(static_cast<int>(row[c]), low, high);
      row[c] = static_cast<uint8_t>(v + noise[at]);
    }
  }
}

void vp8_mfqe_blend_16x16_plain(const uint8_t* src, int src_stride, uint8_t* dst,
                                int dst_stride, int weight) {
  PpBlendLoop(src, src_stride, dst, dst_stride, weight, 16);
}

void vp8_mfqe_blend_8x8_plain(const uint8_t* src, int src_stride, uint8_t* dst,
                              int dst_stride, int weight) {
  PpBlendLoop(src, src_stride, dst, dst_stride, weight, 8);
}

// A rising cubic, cut to an integer after adding 0.5. Strength 10 gives 2 and 63 gives 8, while 0
// and 1 give 0, at which nothing is smoothed. Negative strengths give 0 or less, with the same
// effect.
int vp8_postproc_limit(int q) {
  const double x = static_cast<double>(q);
  return static_cast<int>(0.00006 * x * x * x - 0.0067 * x * x + 0.306 * x + 0.0065 + 0.5);
}

int vp8_postproc_flat_limit(int level) {
  // Levels below 20 count as 20. The division truncates towards zero: level 20 gives -300 / 8 =
  // -37, then 13 and a limit of 56. Level 50 gives 833 and level 63 gives 1452.
  const int x = ((std::max(level, 20) * 5 - 250) * 2) / 8 + 50;
  return x * x / 3;
}

namespace {

// Part |part| of |parts| of |length|, its ends on multiples of |unit|.
void PpSplit(int length, int unit, int part, int parts, int* first, int* end) {
  // Neighbouring parts compute their shared bound the same way, so they neither overlap nor leave
  // a gap. Length 100 in units of 16 over 3 parts is cut at 0, 48, 80 and 100. With many parts on
  // a short length some come out empty, which callers must accept.
  auto bound = [&](int k) {
    const int at = static_cast<int>(static_cast<int64_t>(length) * k / parts);
    return std::min(length, (at + unit - 1) / unit * unit);
  };
  *first = bound(part);
  *end = bound(part + 1);
}

// One job is shared by all parts of a pass, which only read it. PpSmooth changes |columns| between
// the passes, when no part is running.
struct PpSmoothJob {
  const vp8_frame_buffer* src;
  vp8_frame_buffer* dst;
  int limit;
  bool demacroblock;
  int flat;      // demacroblocking's flat limit
  bool columns;  // the pass down the columns, else the bands of rows
  // Both flat filters in one pass over the luma (one part, AVX2 filters).
  bool flatten;
};

// The vertical taps cross into neighbouring bands, but they read |src|, which no part writes, so
// bands can run in any order.
void PpDeblockRows(const uint8_t* src, uint8_t* dst, int src_stride, int dst_stride, int first,
                   int end, int cols, int limit) {
  if (end <= first) return;
  vp8_postproc_down_and_across(src + static_cast<ptrdiff_t>(first) * src_stride,
                               dst + static_cast<ptrdiff_t>(first) * dst_stride, src_stride,
                               dst_stride, end - first, cols, limit);
}

// The margins vp8_postproc_copy_with_margins gives rows |first|..|end| of
// |dst| from |src|: 8 copies of each row's first and last pixel.
void PpCopyMargins(const uint8_t* src, uint8_t* dst, int src_stride, int dst_stride, int first,
                   int end, int cols) {
  for (int r = first; r < end; ++r) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    memset(d - 8, s[0], 8);
    memset(d + cols, s[cols - 1], 8);
  }
}

// Luma rows |first|..|end| (a multiple of 16 apart, or to the plane's end)
// smoothed and, with |job.demacroblock|, flattened along the rows, 16 rows
// at a time so that the flat filter reads what the smoothing has just
// written. Where the smoothing form would only copy the rows (the SIMD
// forms at a limit of 0 or below; the plain form works its way to the same
// bytes), the flat filter reads the source rows themselves.
void PpLumaRows(const PpSmoothJob& job, int first, int end) {
  const vp8_frame_buffer* src = job.src;
  vp8_frame_buffer* dst = job.dst;
  const int cols = src->y_width;
  const bool copies =
      job.limit <= 0 && vp8_postproc_down_and_across != vp8_postproc_down_and_across_plain;
  if (!job.demacroblock) {
    PpDeblockRows(src->y_buffer, dst->y_buffer, src->y_stride, dst->y_stride, first, end, cols,
                  job.limit);
    return;
  }
  // This path ignores |first| and |end| and does the column filter too, so it is valid only when a
  // single part covers the plane. PpSmooth sets the flag under that condition.
  if (job.flatten) {
    // The whole plane: the filter down the columns follows the first one
    // strip by strip.
    if (copies) {
      vp8_postproc_flatten_avx2(src->y_buffer, src->y_stride, dst->y_buffer, dst->y_stride,
                                src->y_height, cols, job.flat);
      PpCopyMargins(src->y_buffer, dst->y_buffer, src->y_stride, dst->y_stride, 0,
                    src->y_height, cols);
    } else {
      vp8_postproc_smooth_and_flatten_avx2(vp8_postproc_down_and_across, src->y_buffer,
                                           src->y_stride, dst->y_buffer, dst->y_stride,
                                           src->y_height, cols, job.limit, job.flat);
    }
    return;
  }
  for (int r = first; r < end; r += 16) {
    const int n = std::min(16, end - r);
    const uint8_t* s = src->y_buffer + static_cast<ptrdiff_t>(r) * src->y_stride;
    uint8_t* d = dst->y_buffer + static_cast<ptrdiff_t>(r) * dst->y_stride;
    if (copies) {
      vp8_postproc_mb_across(s, src->y_stride, d, dst->y_stride, n, cols, job.flat);
      // The flat filter writes just the picture's columns, so the margins that smoothing would
      // have left are added here.
      PpCopyMargins(src->y_buffer, dst->y_buffer, src->y_stride, dst->y_stride, r, r + n, cols);
    } else {
      PpDeblockRows(src->y_buffer, dst->y_buffer, src->y_stride, dst->y_stride, r, r + n, cols,
                    job.limit);
      vp8_postproc_mb_across(d, dst->y_stride, d, dst->y_stride, n, cols, job.flat);
    }
  }
}

// One part of a pass: a band of the rows of all three planes (luma
// smoothed, then flattened along its rows), or a slice of the luma
// columns flattened down.
void PpSmoothPart(void* arg, int part, int parts) {
  const PpSmoothJob& job = *static_cast<const PpSmoothJob*>(arg);
  const vp8_frame_buffer* src = job.src;
  vp8_frame_buffer* dst = job.dst;
  int first, end;
  // Each slice filters its own columns of |dst| in place, and no column reads another, so slices
  // do not disturb each other.
  if (job.columns) {
    PpSplit(src->y_width, 16, part, parts, &first, &end);
    if (end > first) {
      vp8_postproc_mb_down(dst->y_buffer + first, dst->y_stride, src->y_height, end - first,
                           job.flat);
    }
    return;
  }
  PpSplit(src->y_height, 16, part, parts, &first, &end);
  PpLumaRows(job, first, end);
  // Chroma is smoothed but never flattened. Its unit of 8 rows matches 16 luma rows.
  PpSplit(src->uv_height, 8, part, parts, &first, &end);
  PpDeblockRows(src->u_buffer, dst->u_buffer, src->uv_stride, dst->uv_stride, first, end,
                src->uv_width, job.limit);
  PpDeblockRows(src->v_buffer, dst->v_buffer, src->uv_stride, dst->uv_stride, first, end,
                src->uv_width, job.limit);
}

// The job lives on the caller's stack, which works because the runner returns only after all parts
// are done. |single| forces one part even where a runner is given.
void PpRun(const vp8_postproc_runner* runner, PpSmoothJob* job, bool single) {
  if (runner == nullptr || runner->parts < 2 || single) {
    PpSmoothPart(job, 0, 1);
  } else {
    runner->run(runner->context, PpSmoothPart, job);
  }
}

void PpSmooth(const vp8_frame_buffer* src, vp8_frame_buffer* dst, int limit, bool demacroblock,
              int flat, const vp8_postproc_runner* runner) {
  const bool single = runner == nullptr || runner->parts < 2;
  // The combined pass replaces both flat filters, so it is taken only if both dispatch slots hold
  // the AVX2 forms; otherwise results would come from kernels that were not selected.
  const bool flatten = demacroblock && single &&
                       vp8_postproc_mb_across == vp8_postproc_mb_across_avx2 &&
                       vp8_postproc_mb_down == vp8_postproc_mb_down_avx2;
  PpSmoothJob job{src, dst, limit, demacroblock, flat, false, flatten};
  PpRun(runner, &job, false);
  // The column pass needs a second run, started after all row bands are complete, because its
  // window reaches 7 rows up and 8 down, across band borders.
  if (demacroblock && !flatten) {
    job.columns = true;
    PpRun(runner, &job, vp8_postproc_mb_down == vp8_postproc_mb_down_plain);
  }
}

}  // namespace

void vp8_postproc_deblock(const vp8_frame_buffer* src, vp8_frame_buffer* dst, int q,
                          const vp8_postproc_runner* runner) {
  PpSmooth(src, dst, vp8_postproc_limit(q), false, 0, runner);
}

void vp8_postproc_deblock_and_demacroblock(const vp8_frame_buffer* src,
                                           vp8_frame_buffer* dst, int level,
                                           const vp8_postproc_runner* runner) {
  PpSmooth(src, dst, vp8_postproc_limit(level), true, vp8_postproc_flat_limit(level), runner);
}

void vp8_postproc_make_noise(vp8_postproc_state* state, int strength, int noise_level) {
  // Noise widens with the level and as strength falls: strength 63 and level 0 give 0.5, strength
  // 0 and level 2 give 3.1.
  const double sigma = noise_level + 0.5 + 0.6 * (63 - strength) / 63.0;
  int8_t distribution[300] = {};
  int next = 0;
  for (int i = -32; i < 32 && next < 300; ++i) {
    // Each value is entered as often as a bell curve over 256 draws would yield it. A sigma of 0.5
    // gives 28 entries of -1, 204 of 0 and 28 of 1. The rounded counts may pass 256, and the
    // array's 300 entries leave room for that.
    const double g = std::exp(-(i * i) / (2.0 * sigma * sigma)) / (std::sqrt(2.0 * M_PI) * sigma);
    const double scaled = std::min(256.0 * g + 0.5, 300.0);
    const int count = scaled > 0 ? static_cast<int>(scaled) : 0;
    for (int j = 0; j < count && next < 300; ++j) {
      distribution[next++] = static_cast<int8_t>(i);
    }
  }
  // Entries past the counted ones stay 0 (the pad to 256).
  for (int i = 0; i < kPpNoiseSize; ++i) {
    state->noise[i] = distribution[rand() & 255];
  }
  // Values are entered in rising order, so the first entry is the most negative noise. It is -32
  // at the lowest, so the doubled clamp is at most 64 and fits in int8_t.
  const int8_t clamp = static_cast<int8_t>(-distribution[0]);
  for (int i = 0; i < 16; ++i) {
    state->black_clamp[i] = clamp;
    state->white_clamp[i] = clamp;
    state->both_clamp[i] = static_cast<int8_t>(2 * clamp);
  }
  // Kept so that vp8_postproc_frame rebuilds the table only when one of the two inputs changes.
  state->last_strength = strength;
  state->last_noise = noise_level;
  state->noise_built = 1;
}

void vp8_mfqe_frame(vp8_common* cm) {
  const vp8_frame_buffer* show = cm->frame_to_show;
  vp8_frame_buffer* dest = &cm->post_proc_buffer;
  const int qc = cm->base_qindex;
  const int qp = cm->postproc_state.last_base_qindex;
  const vp8_mode_info* mi_row = cm->mi;
  // Rows of mode info are mode_info_stride apart, which need not equal mb_cols.
  for (int mb_row = 0; mb_row < cm->mb_rows; ++mb_row, mi_row += cm->mode_info_stride) {
    for (int mb_col = 0; mb_col < cm->mb_cols; ++mb_col) {
      const vp8_mode_info* mi = mi_row + mb_col;
      const uint8_t* y = show->y_buffer + mb_row * 16 * show->y_stride + mb_col * 16;
      const uint8_t* u = show->u_buffer + mb_row * 8 * show->uv_stride + mb_col * 8;
      const uint8_t* v = show->v_buffer + mb_row * 8 * show->uv_stride + mb_col * 8;
      uint8_t* yd = dest->y_buffer + mb_row * 16 * dest->y_stride + mb_col * 16;
      uint8_t* ud = dest->u_buffer + mb_row * 8 * dest->uv_stride + mb_col * 8;
      uint8_t* vd = dest->v_buffer + mb_row * 8 * dest->uv_stride + mb_col * 8;
      int quarters = 0;
      // Frame type 0 is VP8's key frame, which has no motion vectors to test. All its macroblocks
      // go to MfqeBlock, where the comparison of pixels decides.
      const int qualified = cm->frame_type == 0 ? 4 : MfqeQualify(mi, &quarters);
      if (qualified == 4) {
        MfqeBlock(y, u, v, show->y_stride, show->uv_stride, yd, ud, vd, dest->y_stride,
                  dest->uv_stride, 16, qc, qp);
      } else if (qualified == 0) {
        PpCopyBlock(y, show->y_stride, yd, dest->y_stride, 16);
        PpCopyBlock(u, show->uv_stride, ud, dest->uv_stride, 8);
        PpCopyBlock(v, show->uv_stride, vd, dest->uv_stride, 8);
      } else {
        for (int q = 0; q < 4; ++q) {
          // Bit 1 of q selects the lower half and bit 0 the right half. Quarter 3 starts 8 rows
          // down and 8 columns across in luma, 4 and 4 in chroma.
          const int yo = (q >> 1) * 8 * show->y_stride + (q & 1) * 8;
          const int uvo = (q >> 1) * 4 * show->uv_stride + (q & 1) * 4;
          const int ydo = (q >> 1) * 8 * dest->y_stride + (q & 1) * 8;
          const int uvdo = (q >> 1) * 4 * dest->uv_stride + (q & 1) * 4;
          if (quarters & (1 << q)) {
            MfqeBlock(y + yo, u + uvo, v + uvo, show->y_stride, show->uv_stride, yd + ydo,
                      ud + uvdo, vd + uvdo, dest->y_stride, dest->uv_stride, 8, qc, qp);
          } else {
            PpCopyBlock(y + yo, show->y_stride, yd + ydo, dest->y_stride, 8);
            PpCopyBlock(u + uvo, show->uv_stride, ud + uvdo, dest->uv_stride, 4);
            PpCopyBlock(v + uvo, show->uv_stride, vd + uvdo, dest->uv_stride, 4);
          }
        }
      }
    }
  }
}

namespace {

// The record handed out: |src| with the coded size. The chroma size is the
// luma size halved and rounded up, where it could be height / 2 with the
// buffer's own chroma width: a picture of odd height would then hand out one
// chroma row too few, and a caller copying the planes by the record would
// leave its last luma row without chroma.
void PpDescribe(const vp8_common* cm, const vp8_frame_buffer* src, vp8_frame_buffer* dest) {
  *dest = *src;
  dest->y_width = cm->width;
  dest->y_height = cm->height;
  dest->uv_width = (cm->width + 1) / 2;
  dest->uv_height = (cm->height + 1) / 2;
}

}  // namespace

int vp8_postproc_frame(vp8_common* cm, vp8_frame_buffer* dest,
                       const vp8_postproc_request* request, const vp8_postproc_runner* runner) {
  if (cm->frame_to_show == nullptr) {
    return -1;
  }
  vp8_postproc_state* state = &cm->postproc_state;
  const uint32_t flags = request != nullptr ? request->flags : 0;
  // Scales the loop filter level to a strength of at most 63: level 30 gives 50, and 38 or more
  // gives 63.
  const int q = std::min(cm->filter_level * 10 / 6, 63);
  // Nothing is processed here, so |dest| describes the decoded frame itself. Past this point the
  // flags are nonzero, so |request| cannot be null.
  if (flags == 0) {
    PpDescribe(cm, cm->frame_to_show, dest);
    state->last_base_qindex = cm->base_qindex;
    state->last_frame_valid = 1;
    return 0;
  }
  const bool smooth = (flags & (VP8_PP_DEBLOCK | VP8_PP_DEMACROBLOCK)) != 0;
  // The smoothing cannot work in place, so blending followed by smoothing needs a second buffer to
  // read from. It is allocated on first need and kept for later frames.
  if ((flags & VP8_PP_MFQE) && !cm->post_proc_buffer_int_used && smooth) {
    const int width = (cm->width + 15) & ~15;
    const int height = (cm->height + 15) & ~15;
    if (vp8_frame_buffer_alloc(&cm->post_proc_buffer_int, width, height, kVp8FrameBorder) < 0) {
      vp8_raise_error(&cm->error, VPK_STATUS_NO_MEMORY, "Failed to allocate MFQE framebuffer");
      return -1;
    }
    cm->post_proc_buffer_int_used = 1;
    memset(cm->post_proc_buffer_int.buffer_alloc, 128,
           std::min(cm->post_proc_buffer.frame_size, cm->post_proc_buffer_int.frame_size));
  }
  vp8_clear_simd_state();
  // A deblocking level of 5 leaves the strength unchanged, and each step moves it by 10: q 20 with
  // level 7 gives 40. The result can be negative, which turns smoothing off while the flat limit
  // stays at its floor.
  const int level = q + 10 * (request->deblocking_level - 5);
  // Blending is worth it only when the frame is coded clearly more coarsely than the remembered
  // quality, by 10 quantizer steps or more, and a previous output exists to draw on.
  if ((flags & VP8_PP_MFQE) && state->last_frame_valid && cm->current_video_frame >= 2 &&
      cm->base_qindex - state->last_base_qindex >= 10) {
    vp8_mfqe_frame(cm);
    if (smooth && cm->post_proc_buffer_int_used) {
      // The blended picture moves to the second buffer and is smoothed back into post_proc_buffer,
      // so that the result ends up where the next frame's blend looks for it.
      vp8_frame_buffer_copy(&cm->post_proc_buffer, &cm->post_proc_buffer_int);
      if (flags & VP8_PP_DEMACROBLOCK) {
        vp8_postproc_deblock_and_demacroblock(&cm->post_proc_buffer_int, &cm->post_proc_buffer,
                                              level, runner);
      } else {
        vp8_postproc_deblock(&cm->post_proc_buffer_int, &cm->post_proc_buffer, q, runner);
      }
    }
    // The remembered index moves a quarter of the way, so blending carries on for a few frames
    // after a drop. From 40 with frames at 60 it goes to 45, 48 and 51; the gap is then 9 and the
    // other branch takes over.
    state->last_base_qindex = (3 * state->last_base_qindex + cm->base_qindex) >> 2;
  } else {
    // Demacroblocking includes the smoothing, so it wins when both flags are set. With neither,
    // the frame is copied, so that noise never touches the decoder's own picture.
    if (flags & VP8_PP_DEMACROBLOCK) {
      vp8_postproc_deblock_and_demacroblock(cm->frame_to_show, &cm->post_proc_buffer, level,
                                            runner);
    } else if (flags & VP8_PP_DEBLOCK) {
      vp8_postproc_deblock(cm->frame_to_show, &cm->post_proc_buffer, q, runner);
    } else {
      vp8_frame_buffer_copy(cm->frame_to_show, &cm->post_proc_buffer);
    }
    state->last_base_qindex = cm->base_qindex;
  }
  state->last_frame_valid = 1;
  // Noise comes last, since smoothing after it would wear it away again. It goes into the luma
  // plane only, in place.
  if (flags & VP8_PP_ADDNOISE) {
    const int strength = 63 - q;
    if (!state->noise_built || state->last_strength != strength ||
        state->last_noise != request->noise_level) {
      vp8_postproc_make_noise(state, strength, request->noise_level);
    }
    vp8_postproc_add_noise(cm->post_proc_buffer.y_buffer, state->noise, state->black_clamp,
                           state->white_clamp, state->both_clamp, cm->post_proc_buffer.y_width,
                           cm->post_proc_buffer.y_height, cm->post_proc_buffer.y_stride);
  }
  PpDescribe(cm, &cm->post_proc_buffer, dest);
  return 0;
}
