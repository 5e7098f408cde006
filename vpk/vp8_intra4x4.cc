/*
 * Predicts a 4x4 block from the pixels bordering it, in one of the ten VP8 subblock modes. The
 * core routine gathers the left column, corner and above row, builds the block in a local array
 * and copies it out at the end; the frame variant only derives those edge pointers from the
 * block's place in a picture. Results must match the format bit for bit, since a decoder repeats
 * the same prediction.
 */
#include "vpk/vp8_intra4x4.h"

#include <cstddef>

#include "vpk/vp8_tables.h"

namespace {

// Both averages round to nearest and stay within a byte for byte inputs: 10 and 13 give 24 >> 1 =
// 12.
inline uint8_t Avg2(int x, int y) { return static_cast<uint8_t>((x + y + 1) >> 1); }
inline uint8_t Avg3(int x, int y, int z) { return static_cast<uint8_t>((x + 2 * y + z + 2) >> 2); }

}  // namespace

// |above| must have eight readable pixels whatever the mode, because the edge array below loads
// them all.
void vp8_intra_predict_4x4(const uint8_t* above, const uint8_t* left, int left_stride,
                           int mode, uint8_t* dst, int dst_stride, uint8_t corner) {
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
    case VP8_B_DC_PRED: {
      // The 4 rounds the division by eight: four pixels of 10 and four of 20 give 124 >> 3 = 15.
      int sum = 4;
      for (int i = 0; i < 4; ++i) sum += A[i] + L[i];
      for (auto& row : B) {
        for (auto& px : row) px = static_cast<uint8_t>(sum >> 3);
      }
      break;
    }
    case VP8_B_TM_PRED:
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          // The gradient can leave the byte range: 200 + 100 - 30 = 270 is clamped to 255.
          int v = L[r] + A[c] - P;
          B[r][c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
      break;
    case VP8_B_VE_PRED:
      for (int c = 0; c < 4; ++c) {
        // The last column also reads A[4], above and to the right of the block.
        uint8_t v = Avg3(c == 0 ? P : A[c - 1], A[c], A[c + 1]);
        for (int r = 0; r < 4; ++r) B[r][c] = v;
      }
      break;
    case VP8_B_HE_PRED:
      for (int r = 0; r < 4; ++r) {
        // Nothing is read below L[3], so the bottom row repeats it.
        uint8_t v = Avg3(r == 0 ? P : L[r - 1], L[r], r == 3 ? L[3] : L[r + 1]);
        for (int c = 0; c < 4; ++c) B[r][c] = v;
      }
      break;
    case VP8_B_LD_PRED:
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          int i = r + c;
          // Pixels with equal r + c share a value. The last corner would need A[8], so A[7] is
          // used twice.
          B[r][c] = i < 6 ? Avg3(A[i], A[i + 1], A[i + 2]) : Avg3(A[6], A[7], A[7]);
        }
      }
      break;
    case VP8_B_RD_PRED:
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
          // Constant along each down-right diagonal: r = c centres on E[4], the corner, and the
          // indices run from 0 to 8.
          B[r][c] = Avg3(E[3 - r + c], E[4 - r + c], E[5 - r + c]);
        }
      }
      break;
    case VP8_B_VR_PRED:
      // Each value reappears two rows down and one column right, hence the paired assignments.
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
      // These last two pixels break the pairing: both are three-tap averages, as the format
      // defines them.
      B[2][3] = Avg3(A[4], A[5], A[6]);
      B[3][3] = Avg3(A[5], A[6], A[7]);
      break;
    case VP8_B_HD_PRED:
      // The same idea turned sideways: a value reappears one row down and two columns right.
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
      B[0][0] = Avg2(L[0], L[1]);
      B[0][1] = Avg3(L[0], L[1], L[2]);
      B[0][2] = B[1][0] = Avg2(L[1], L[2]);
      B[0][3] = B[1][1] = Avg3(L[1], L[2], L[3]);
      B[1][2] = B[2][0] = Avg2(L[2], L[3]);
      B[1][3] = B[2][1] = Avg3(L[2], L[3], L[3]);
      // Past the end of the left column only L[3] remains, so it fills the rest.
      B[2][2] = B[2][3] = B[3][0] = B[3][1] = B[3][2] = B[3][3] = static_cast<uint8_t>(L[3]);
      break;
    default:
      // An unknown mode leaves |dst| untouched.
      return;
  }
  // Written only after the edges have been read, so |dst| may overlap them.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      dst[static_cast<ptrdiff_t>(r) * dst_stride + c] = B[r][c];
    }
  }
}

void vp8_intra_predict_4x4_from_frame(const uint8_t* block, int stride, int mode,
                                      uint8_t* dst, int dst_stride) {
  // The picture must have a row above the block, reaching four pixels past its right side, and a
  // column to its left.
  vp8_intra_predict_4x4(block - stride, block - 1, stride, mode, dst, dst_stride,
                        block[-stride - 1]);
}
