/*
 * Shrinks pixels in fixed groups, with each output taken from at most three inputs. The horizontal
 * kernels loop over groups along one row, while the vertical ones apply the same weights to a
 * single band of rows, column by column. The small helpers hold the rounded weights that both
 * directions share, so the two stay in step.
 */
#include "vpk/dsp/vp8_scale_kernels.h"

#include <cstring>

namespace {

// Weights 3/4 and 1/4: inputs 40 and 80 give 202 >> 2 = 50.
uint8_t FourFifths1(unsigned a, unsigned b) { return static_cast<uint8_t>((3 * a + b + 2) >> 2); }
uint8_t Half(unsigned a, unsigned b) { return static_cast<uint8_t>((a + b + 1) >> 1); }
// 85 and 171 add up to 256 and approximate 1/3 and 2/3, so equal inputs come out unchanged.
uint8_t ThreeFifths(unsigned a, unsigned b) {
  return static_cast<uint8_t>((85 * a + 171 * b + 128) >> 8);
}

}  // namespace

void vp8_scale_horizontal_5_to_4(const uint8_t* src, unsigned src_width, uint8_t* dst,
                                 unsigned) {
  // The width is unsigned, so 0 - 1 below would wrap and start a huge number of groups.
  if (src_width == 0) return;
  for (unsigned g = 0; g < (src_width - 1) / 5 + 1; ++g, src += 5, dst += 4) {
    dst[0] = src[0];
    dst[1] = FourFifths1(src[1], src[2]);
    dst[2] = Half(src[2], src[3]);
    // Output 3 lies at source position 3.75, so the heavier weight goes to pixel 4 and the
    // arguments are swapped.
    dst[3] = FourFifths1(src[4], src[3]);
  }
}

void vp8_scale_horizontal_5_to_3(const uint8_t* src, unsigned src_width, uint8_t* dst,
                                 unsigned) {
  if (src_width == 0) return;
  for (unsigned g = 0; g < (src_width - 1) / 5 + 1; ++g, src += 5, dst += 3) {
    dst[0] = src[0];
    dst[1] = ThreeFifths(src[1], src[2]);
    dst[2] = ThreeFifths(src[4], src[3]);
  }
}

void vp8_scale_horizontal_2_to_1(const uint8_t* src, unsigned src_width, uint8_t* dst,
                                 unsigned) {
  if (src_width == 0) return;
  for (unsigned i = 0; i < (src_width - 1) / 2 + 1; ++i) dst[i] = src[2 * i];
}

void vp8_scale_vertical_5_to_4(const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch,
                               int width) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* s = src + x;
    uint8_t* d = dst + x;
    d[0] = s[0];
    d[dst_pitch] = FourFifths1(s[src_pitch], s[2 * src_pitch]);
    d[2 * dst_pitch] = Half(s[2 * src_pitch], s[3 * src_pitch]);
    d[3 * dst_pitch] = FourFifths1(s[4 * src_pitch], s[3 * src_pitch]);
  }
}

void vp8_scale_vertical_5_to_3(const uint8_t* src, int src_pitch, uint8_t* dst, int dst_pitch,
                               int width) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* s = src + x;
    uint8_t* d = dst + x;
    d[0] = s[0];
    d[dst_pitch] = ThreeFifths(s[src_pitch], s[2 * src_pitch]);
    d[2 * dst_pitch] = ThreeFifths(s[4 * src_pitch], s[3 * src_pitch]);
  }
}

void vp8_scale_vertical_2_to_1_copy(const uint8_t* src, int, uint8_t* dst, int, int width) {
  // Without the check a negative width would become an enormous size_t.
  if (width > 0) memcpy(dst, src, static_cast<size_t>(width));
}

void vp8_scale_vertical_2_to_1_filtered(const uint8_t* src, int src_pitch, uint8_t* dst, int,
                                        int width) {
  for (int x = 0; x < width; ++x) {
    const unsigned above = src[x - src_pitch];
    const unsigned below = src[x + src_pitch];
    dst[x] = static_cast<uint8_t>((3 * (above + below) + 10 * src[x] + 8) >> 4);
  }
}
