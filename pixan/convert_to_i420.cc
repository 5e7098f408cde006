/*
 * Turns one sample of a given pixel code into three I420 planes, cutting out a window and rotating
 * it on the way. ConvertToI420 checks the arguments, using the byte count from SampleBytes, then
 * ConvertWindow works out where the window starts in the sample and calls the converter of the
 * code. A turn the converter cannot do itself, or a conversion onto the sample's own memory, goes
 * through a temporary image and I420Rotate. SampleBytes and ConvertWindow describe the same
 * layouts and have to change together.
 */
#include "pixan/convert_to_i420.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "pixan/bayer.h"
#include "pixan/fourcc.h"
#include "pixan/mjpeg.h"
#include "pixan/planes.h"
#include "pixan/rgb_to_i420.h"
#include "pixan/rotate.h"
#include "pixan/yuv_to_i420.h"

namespace pixan {

namespace {

// Sides of a sample are bounded so that their byte counts fit 64 bits
// comfortably and int offsets stay valid: a side past 16384 is refused,
// where the offsets into a larger sample could overflow an int and address
// memory outside it.
constexpr int kMaxSampleSide = 16384;

// A code listed here needs a case in ConvertWindow that passes |rotation| on: ConvertToI420 makes
// no temporary image just for its turn, so a turn ignored there would be lost.
bool RotatesWhileConverting(uint32_t fourcc) {
  return fourcc == FOURCC_I420 || fourcc == FOURCC_YV12 || fourcc == FOURCC_NV12 ||
         fourcc == FOURCC_NV21;
}

// Bytes of a whole |w| by |h| sample of |fourcc|; 0 for a code without a
// fixed size or an unknown one.
int64_t SampleBytes(uint32_t fourcc, int64_t w, int64_t h) {
  // Sides rounded up to whole chroma samples: a 13 by 5 sample has aw = 14, hw = 7, qw = 4 and hh
  // = 3, so as I420 it takes 65 + 2 * 7 * 3 = 107 bytes.
  const int64_t aw = (w + 1) & ~1, hw = (w + 1) / 2, qw = (w + 3) / 4, hh = (h + 1) / 2;
  switch (fourcc) {
    case FOURCC_I420:
    case FOURCC_YV12:
      return w * h + 2 * hw * hh;
    case FOURCC_NV12:
    case FOURCC_NV21:
      return (h + hh) * aw;
    case FOURCC_M420:
      // Every row pair, the last one too, takes three rows; the last U,V row
      // holds whole pairs, one byte more than the width when it is odd.
      return 3 * w * hh + (aw - w);
    case FOURCC_Q420:
      return (w + 2 * aw) * hh;
    case FOURCC_I422:
    case FOURCC_YV16:
      return w * h + 2 * hw * h;
    case FOURCC_I444:
    case FOURCC_YV24:
      return 3 * w * h;
    case FOURCC_I411:
      return w * h + 2 * qw * h;
    case FOURCC_I400:
    case FOURCC_BGGR:
    case FOURCC_GBRG:
    case FOURCC_GRBG:
    case FOURCC_RGGB:
      return w * h;
    case FOURCC_YUY2:
    case FOURCC_UYVY:
      // Two pixels share four bytes, so an odd row is padded to a whole pair: 13 pixels take 28
      // bytes.
      return 2 * aw * h;
    case FOURCC_V210:
      // A row is made of blocks of 48 pixels in 128 bytes, a started block counting whole: 24
      // pixels take 128 bytes, 50 take 256.
      return (aw + 47) / 48 * 128 * h;
    case FOURCC_24BG:
    case FOURCC_RAW:
      return 3 * w * h;
    case FOURCC_ARGB:
    case FOURCC_BGRA:
    case FOURCC_ABGR:
      return 4 * w * h;
    case FOURCC_RGBP:
    case FOURCC_RGBO:
    case FOURCC_R444:
      return 2 * w * h;
    default:
      return 0;
  }
}

using PackedWindowFn = int (*)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int,
                             int, int);
using PlanarWindowFn = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                             uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);

PackedWindowFn PackedConverter(uint32_t fourcc) {
  switch (fourcc) {
    case FOURCC_YUY2:
      return YUY2ToI420;
    case FOURCC_UYVY:
      return UYVYToI420;
    case FOURCC_V210:
      return V210ToI420;
    case FOURCC_M420:
      return M420ToI420;
    case FOURCC_24BG:
      return RGB24ToI420;
    case FOURCC_RAW:
      return RAWToI420;
    case FOURCC_ARGB:
      return ARGBToI420;
    case FOURCC_BGRA:
      return BGRAToI420;
    case FOURCC_ABGR:
      return ABGRToI420;
    case FOURCC_RGBP:
      return RGB565ToI420;
    case FOURCC_RGBO:
      return ARGB1555ToI420;
    case FOURCC_R444:
      return ARGB4444ToI420;
    case FOURCC_BGGR:
      return BayerBGGRToI420;
    case FOURCC_GBRG:
      return BayerGBRGToI420;
    case FOURCC_GRBG:
      return BayerGRBGToI420;
    case FOURCC_RGGB:
      return BayerRGGBToI420;
    default:
      return nullptr;
  }
}

// Calls the converter of |fourcc| on the window; |rotation| reaches only the
// four codes that rotate while converting.
int ConvertWindow(const uint8_t* sample, int64_t sample_size, const I420Target& d, int cx,
                  int cy, int w_src, int h_src, int w, int h, int rotation, uint32_t fourcc) {
  // Offsets use the height without its sign; the flip travels only in the sign of |h|, which the
  // converters receive.
  const int64_t W = w_src, H = h_src < 0 ? -h_src : h_src;
  const int64_t AW = (W + 1) & ~1, HW = (W + 1) / 2, QW = (W + 3) / 4;
  const int sw = static_cast<int>(W);
  auto at = [sample](int64_t offset) { return sample + offset; };
  switch (fourcc) {
    case FOURCC_I420:
    case FOURCC_YV12: {
      const uint8_t* first = at(W * H + (HW * cy + cx) / 2);
      // The first chroma plane has (H + 1) / 2 rows, so at a height of 5 the second plane begins
      // three rows after it. YV12 stores V first, hence the swap below.
      const uint8_t* second = at(W * H + HW * ((H + 1) / 2 + cy / 2) + cx / 2);
      const bool yv12 = fourcc == FOURCC_YV12;
      return I420Rotate(at(cy * W + cx), sw, yv12 ? second : first, static_cast<int>(HW),
                        yv12 ? first : second, static_cast<int>(HW), d.y, d.y_stride, d.u,
                        d.u_stride, d.v, d.v_stride, w, h, rotation);
    }
    case FOURCC_NV12:
    case FOURCC_NV21: {
      // NV21 pairs hold V first. Swapping the destination planes, each with its stride, lets one
      // converter serve both codes.
      const bool nv21 = fourcc == FOURCC_NV21;
      return NV12ToI420Rotate(at(cy * W + cx), sw, at((cy / 2 + H) * AW + cx),
                              static_cast<int>(AW), d.y, d.y_stride, nv21 ? d.v : d.u,
                              nv21 ? d.v_stride : d.u_stride, nv21 ? d.u : d.v,
                              nv21 ? d.u_stride : d.v_stride, w, h, rotation);
    }
    case FOURCC_Q420: {
      const int64_t p = (W + 2 * AW) * cy;
      return Q420ToI420(at(p + cx), 3 * sw, at(p + 2 * cx + W), 3 * sw, d.y, d.y_stride, d.u,
                        d.u_stride, d.v, d.v_stride, w, h);
    }
    case FOURCC_I422:
    case FOURCC_YV16:
    case FOURCC_I444:
    case FOURCC_YV24:
    case FOURCC_I411: {
      // These codes have a chroma row for every luma row, so |cy| is not halved; only the column
      // shrinks. At cx = 12 the chroma starts 6 (I422), 3 (I411) or 12 (I444) bytes into its row.
      const uint8_t *first, *second;
      int chroma_stride;
      PlanarWindowFn convert;
      if (fourcc == FOURCC_I422 || fourcc == FOURCC_YV16) {
        first = at(W * H + HW * cy + cx / 2);
        second = at(W * H + (cy + H) * HW + cx / 2);
        chroma_stride = static_cast<int>(HW);
        convert = I422ToI420;
      } else if (fourcc == FOURCC_I411) {
        first = at(W * H + QW * cy + cx / 4);
        second = at(W * H + (cy + H) * QW + cx / 4);
        chroma_stride = static_cast<int>(QW);
        convert = I411ToI420;
      } else {
        first = at((H + cy) * W + cx);
        second = at((2 * H + cy) * W + cx);
        chroma_stride = sw;
        convert = I444ToI420;
      }
      const bool swap = fourcc == FOURCC_YV16 || fourcc == FOURCC_YV24;
      return convert(at(cy * W + cx), sw, swap ? second : first, chroma_stride,
                     swap ? first : second, chroma_stride, d.y, d.y_stride, d.u, d.u_stride,
                     d.v, d.v_stride, w, h);
    }
    case FOURCC_I400:
      return I400ToI420(at(cy * W + cx), sw, d.y, d.y_stride, d.u, d.u_stride, d.v, d.v_stride,
                        w, h);
    // Compressed data has no rows to address, so the window's position is not used and the
    // converter gets the sample from its start.
    case FOURCC_MJPG:
      return MJPGToI420(sample, sample_size, d.y, d.y_stride, d.u, d.u_stride, d.v, d.v_stride,
                        sw, static_cast<int>(H), w, h);
    default:
      break;
  }
  const PackedWindowFn convert = PackedConverter(fourcc);
  if (convert == nullptr) return -1;
  int64_t offset = 0;
  int stride = 0;
  switch (fourcc) {
    case FOURCC_YUY2:
    case FOURCC_UYVY:
      offset = (AW * cy + cx) * 2, stride = static_cast<int>(2 * AW);
      break;
    case FOURCC_V210: {
      const int64_t s = (AW + 47) / 48 * 128;
      // Six pixels fill 16 bytes, so cx = 12 lies 32 bytes into the row. The division is exact
      // because ConvertToI420 refuses any other |cx|.
      offset = (cx / 6) * 16 + cy * s, stride = static_cast<int>(s);
      break;
    }
    case FOURCC_M420:
      // A row pair takes three rows of W bytes, one and a half per picture row: for W = 8, picture
      // row 4 starts at byte 48.
      offset = (cy * W * 12) / 8 + cx, stride = sw;
      break;
    case FOURCC_24BG:
    case FOURCC_RAW:
      offset = (cy * W + cx) * 3, stride = 3 * sw;
      break;
    case FOURCC_ARGB:
    case FOURCC_BGRA:
    case FOURCC_ABGR:
      offset = (cy * W + cx) * 4, stride = 4 * sw;
      break;
    case FOURCC_RGBP:
    case FOURCC_RGBO:
    case FOURCC_R444:
      offset = (cy * W + cx) * 2, stride = 2 * sw;
      break;
    default:  // Bayer
      offset = cy * W + cx, stride = sw;
      break;
  }
  return convert(at(offset), stride, d.y, d.y_stride, d.u, d.u_stride, d.v, d.v_stride, w, h);
}

}  // namespace

// The argument checks all run before the first write, so a refusal by them leaves the destination
// as it was. The sign of |dst_height| is dropped; only a negative |src_height| flips.
int ConvertToI420(const uint8_t* sample, int64_t sample_size, uint8_t* dst_y, int dst_stride_y,
                  uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v,
                  int crop_x, int crop_y, int src_width, int src_height, int dst_width,
                  int dst_height, int rotation, uint32_t fourcc) {
  if (!sample || !dst_y || !dst_u || !dst_v) return -1;
  const int rows = std::abs(dst_height);
  const int src_rows = std::abs(src_height);
  if (src_width <= 0 || src_width > kMaxSampleSide || src_rows == 0 ||
      src_rows > kMaxSampleSide || dst_width <= 0 || rows == 0) {
    return -1;
  }
  // A compressed frame has no fixed byte count to compare with, so its size and layout are left to
  // the converter.
  if (fourcc != FOURCC_MJPG) {
    const int64_t needed = SampleBytes(fourcc, src_width, src_rows);
    if (needed == 0) return -1;
    // The window must lie inside the source: the converters read it row by
    // row from the sample, past its end for a window that is not.
    if (crop_x < 0 || crop_y < 0 || static_cast<int64_t>(crop_x) + dst_width > src_width ||
        static_cast<int64_t>(crop_y) + rows > src_rows) {
      return -1;
    }
    // A sample whose stated size is short of its picture is refused, as it
    // would be read past its end.
    if (sample_size > 0 && sample_size < needed) return -1;
    // A V210 row is addressed in groups of six pixels: a window starting
    // inside a group cannot be reached.
    if (fourcc == FOURCC_V210 && crop_x % 6 != 0) return -1;
  }
  // In place, the converter would overwrite sample bytes it has still to read, so the result is
  // built aside even without a turn.
  const bool temporary =
      (rotation != kRotate0 && !RotatesWhileConverting(fourcc)) || sample == dst_y;
  const int half_width = (dst_width + 1) / 2, half_rows = (rows + 1) / 2;
  std::unique_ptr<uint8_t[]> image;
  I420Target d = {dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v};
  if (temporary) {
    // The temporary planes are packed tight: a 13 by 5 window needs 65 luma bytes and 7 * 3 = 21
    // for each chroma plane.
    const size_t luma = static_cast<size_t>(dst_width) * rows;
    const size_t chroma = static_cast<size_t>(half_width) * half_rows;
    image.reset(new (std::nothrow) uint8_t[luma + 2 * chroma]);
    if (!image) return 1;
    d = {image.get(), dst_width, image.get() + luma, half_width, image.get() + luma + chroma,
         half_width};
  }
  // The negative height flips during conversion; the later turn gets |rows| instead, so as not to
  // flip again.
  const int height = src_height < 0 ? -rows : rows;
  // With a temporary image the converter is told not to turn, or I420Rotate below would turn the
  // picture twice.
  const int result = ConvertWindow(sample, sample_size, d, crop_x, crop_y, src_width,
                                   src_height, dst_width, height, temporary ? 0 : rotation,
                                   fourcc);
  // A failed conversion into the temporary image ends here, before anything reaches the caller's
  // planes.
  if (!temporary || result != 0) return result;
  // For codes that convert first, an angle such as 45 is refused only here.
  return I420Rotate(d.y, d.y_stride, d.u, d.u_stride, d.v, d.v_stride, dst_y, dst_stride_y,
                    dst_u, dst_stride_u, dst_v, dst_stride_v, dst_width, rows, rotation);
}

}  // namespace pixan
