/*
 * Predicts one 4x4 block from the pixels that border it. vp8_intra_predict_4x4 selects the mode
 * and finishes the average, clamped-gradient and smoothed single-edge modes itself; the
 * directional ones go to PredictFromEdge, which fills a local block and copies it out last.
 * vp8_intra_predict_4x4_from_frame derives the edge pointers from a frame position and forwards
 * them. Nothing is kept between calls, so the neighbouring pixels must be in place beforehand.
 */
#include "vpk/dsp/vp8_intra4x4.h"

#include <cstddef>
#include <cstring>

#include "vpk/core/vp8_tables.h"

namespace {

inline uint8_t Avg2(int x, int y) { return static_cast<uint8_t>((x + y + 1) >> 1); }
// The 2 rounds to nearest: 10, 20, 31 give 83 >> 2 = 20. Byte inputs reach at most 1022 >> 2 =
// 255, so the cast loses nothing.
inline uint8_t Avg3(int x, int y, int z) { return static_cast<uint8_t>((x + 2 * y + z + 2) >> 2); }
inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The four bytes of |row| to one destination row at once.
inline void StoreRow(uint8_t* dst, const uint8_t row[4]) { memcpy(dst, row, 4); }

inline void StoreSame(uint8_t* dst, uint8_t v) {
  const uint8_t row[4] = {v, v, v, v};
  StoreRow(dst, row);
}

// The six modes that read the whole edge, through a table of it.
__attribute__((noinline)) void PredictFromEdge(const uint8_t* above, const uint8_t* left,
                                               int left_stride, int mode, uint8_t* dst,
                                               int dst_stride, uint8_t corner) {
  const uint8_t* A = above;
  const int P = corner;
  int L[4];
  for (int i = 0; i < 4; ++i) {
    L[i] = left[static_cast<ptrdiff_t>(i) * left_stride];
  }
  // The edge from the bottom-left, up, then right.
  const int E[13] = {L[3], L[2], L[1], L[0], P,    A[0], A[1],
                     A[2], A[3], A[4], A[5], A[6], A[7]};
  uint8_t B[4][4];
  switch (mode) {
    case VP8_B_LD_PRED:
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          // r + c runs from 0 to 6; at 6 the general formula would need A[8], past the eight
          // pixels above, so A[7] stands in for it.
          int i = r + c;
          B[r][c] = i < 6 ? Avg3(A[i], A[i + 1], A[i + 2]) : Avg3(A[6], A[7], A[7]);
        }
      }
      break;
    case VP8_B_RD_PRED:
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          B[r][c] = Avg3(E[3 - r + c], E[4 - r + c], E[5 - r + c]);
        }
      }
      break;
    case VP8_B_VR_PRED:
      // Rows 2 and 3 are rows 0 and 1 moved one pixel right; the first pixel of each is new and
      // comes from further down the left column.
      B[3][0] = Avg3(E[1], E[2], E[3]);
      B[2][0] = Avg3(E[2], E[3], E[4]);
      B[3][1] = B[1][0] = Avg3(E[3], E[4], E[5]);
      B[2][1] = B[0][0] = Avg2(E[4], E[5]);
      B[3][2] = B[1][1] = Avg3(E[4], E[5], E[6]);
      B[2][2] = B[0][1] = Avg2(E[5], E[6]);
      B[3][3] = B[1][2] = Avg3(E[5], E[6], E[7]);
      B[2][3] = B[0][2] = Avg2(E[6], E[7]);
      B[1][3] = Avg3(E[6], E[7], E[8]);
      B[0][3] = Avg2(E[7], E[8]);
      break;
    case VP8_B_VL_PRED:
      B[0][0] = Avg2(A[0], A[1]);
      B[1][0] = Avg3(A[0], A[1], A[2]);
      B[2][0] = B[0][1] = Avg2(A[1], A[2]);
      B[1][1] = B[3][0] = Avg3(A[1], A[2], A[3]);
      B[2][1] = B[0][2] = Avg2(A[2], A[3]);
      B[3][1] = B[1][2] = Avg3(A[2], A[3], A[4]);
      B[2][2] = B[0][3] = Avg2(A[3], A[4]);
      B[3][2] = B[1][3] = Avg3(A[3], A[4], A[5]);
      // These two leave the shift pattern, which would give Avg2(A[4], A[5]) and Avg3(A[4], A[5],
      // A[6]). The VP8 format fixes them this way, so making them regular would break decoding.
      B[2][3] = Avg3(A[4], A[5], A[6]);
      B[3][3] = Avg3(A[5], A[6], A[7]);
      break;
    case VP8_B_HD_PRED:
      B[3][0] = Avg2(E[0], E[1]);
      B[3][1] = Avg3(E[0], E[1], E[2]);
      B[2][0] = B[3][2] = Avg2(E[1], E[2]);
      B[2][1] = B[3][3] = Avg3(E[1], E[2], E[3]);
      B[2][2] = B[1][0] = Avg2(E[2], E[3]);
      B[2][3] = B[1][1] = Avg3(E[2], E[3], E[4]);
      B[1][2] = B[0][0] = Avg2(E[3], E[4]);
      B[1][3] = B[0][1] = Avg3(E[3], E[4], E[5]);
      B[0][2] = Avg3(E[4], E[5], E[6]);
      B[0][3] = Avg3(E[5], E[6], E[7]);
      break;
    case VP8_B_HU_PRED:
      // Only the left column is used: 10, 20, 30, 40 make row 0 equal 15, 20, 25, 30. Past L[3]
      // its value is repeated.
      B[0][0] = Avg2(L[0], L[1]);
      B[0][1] = Avg3(L[0], L[1], L[2]);
      B[0][2] = B[1][0] = Avg2(L[1], L[2]);
      B[0][3] = B[1][1] = Avg3(L[1], L[2], L[3]);
      B[1][2] = B[2][0] = Avg2(L[2], L[3]);
      B[1][3] = B[2][1] = Avg3(L[2], L[3], L[3]);
      B[2][2] = B[2][3] = B[3][0] = B[3][1] = B[3][2] = B[3][3] = static_cast<uint8_t>(L[3]);
      break;
    default:
      // B is still unset here, so returning before the copy loop leaves dst untouched.
      return;
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      dst[static_cast<ptrdiff_t>(r) * dst_stride + c] = B[r][c];
    }
  }
}

}  // namespace

void vp8_intra_predict_4x4(const uint8_t* above, const uint8_t* left, int left_stride,
                           int mode, uint8_t* dst, int dst_stride, uint8_t corner) {
  const uint8_t* A = above;
  const int P = corner;
  const ptrdiff_t ls = left_stride;
  const ptrdiff_t ds = dst_stride;
  // The four modes that the real-time search tries on every sub-block write
  // their rows straight to |dst|, without the edge table the others use.
  switch (mode) {
    case VP8_B_DC_PRED: {
      const int sum =
          4 + A[0] + A[1] + A[2] + A[3] + left[0] + left[ls] + left[2 * ls] + left[3 * ls];
      const uint8_t v = static_cast<uint8_t>(sum >> 3);
      for (int r = 0; r < 4; ++r) StoreSame(dst + r * ds, v);
      return;
    }
    case VP8_B_TM_PRED:
      for (int r = 0; r < 4; ++r) {
        // base lies in -255..255, so the sums need the clamp: left 200, corner 50 and above 120
        // give 270, stored as 255.
        const int base = left[r * ls] - P;
        const uint8_t row[4] = {Clamp255(base + A[0]), Clamp255(base + A[1]),
                                Clamp255(base + A[2]), Clamp255(base + A[3])};
        StoreRow(dst + r * ds, row);
      }
      return;
    case VP8_B_VE_PRED: {
      // The smoothing reaches one pixel beyond each end of the block, so the corner and A[4] are
      // read too.
      const uint8_t row[4] = {Avg3(P, A[0], A[1]), Avg3(A[0], A[1], A[2]),
                              Avg3(A[1], A[2], A[3]), Avg3(A[2], A[3], A[4])};
      for (int r = 0; r < 4; ++r) StoreRow(dst + r * ds, row);
      return;
    }
    case VP8_B_HE_PRED: {
      const int l0 = left[0], l1 = left[ls], l2 = left[2 * ls], l3 = left[3 * ls];
      StoreSame(dst, Avg3(P, l0, l1));
      StoreSame(dst + ds, Avg3(l0, l1, l2));
      StoreSame(dst + 2 * ds, Avg3(l1, l2, l3));
      StoreSame(dst + 3 * ds, Avg3(l2, l3, l3));
      return;
    }
    default:
      PredictFromEdge(above, left, left_stride, mode, dst, dst_stride, corner);
      return;
  }
}

// The frame stride doubles as the step down the left column. The row above must be readable from
// block[-stride - 1] to block[-stride + 7], since some modes use the four pixels above-right.
void vp8_intra_predict_4x4_from_frame(const uint8_t* block, int stride, int mode,
                                      uint8_t* dst, int dst_stride) {
  vp8_intra_predict_4x4(block - stride, block - 1, stride, mode, dst, dst_stride,
                        block[-stride - 1]);
}
