/*
 * Decodes a motion JPEG frame into I420 or ARGB by feeding batches of decoded rows to a converter
 * chosen by the frame's chroma sampling. Each entry point pairs a callback table with a
 * destination cursor, and DecodeMjpeg loads the frame, checks it, picks the callback and runs the
 * decoder. The callbacks move the cursor on, so batches must arrive in order from the top. The
 * result is 0 for a full picture, 1 for a frame whose size or layout does not match, and -1 for
 * other failures.
 */
#include "pixan/mjpeg.h"

#include "pixan/argb_convert.h"
#include "pixan/kernel_choice.h"
#include "pixan/mjpeg_decoder.h"
#include "pixan/planes.h"
#include "pixan/yuv_to_i420.h"

namespace pixan {

namespace {

// A cursor: the plane pointers stand at the next rows to write, and rows_left starts at the
// destination height and reaches 0 when the picture is full.
struct I420Destination {
  I420Target planes;
  int width;
  int rows_left;
};

struct ArgbDestination {
  uint8_t* argb;
  int stride;
  int width;
  int rows_left;
};

using PlanarToI420 = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                             uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);
using PlanarToArgb = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                             uint8_t*, int, int, int);

// Chroma moves by half the rows, rounded up, so only the last batch may have an odd count: two
// batches of 3 rows would move chroma by 4 rows where 6 luma rows need 3.
void AdvanceI420(I420Destination* d, int rows) {
  I420Target& p = d->planes;
  p.y += RowOffset(rows, p.y_stride);
  p.u += RowOffset((rows + 1) / 2, p.u_stride);
  p.v += RowOffset((rows + 1) / 2, p.v_stride);
  d->rows_left -= rows;
}

// Adapts a whole-image converter to one batch by passing the batch's row count as the height.
// Entries 1 and 2 of the arrays are read for grey frames too, so both arrays need three entries.
template <PlanarToI420 kConvert>
void JpegToI420Rows(void* opaque, const uint8_t* const* planes, const int* strides, int rows) {
  auto* d = static_cast<I420Destination*>(opaque);
  const I420Target& p = d->planes;
  kConvert(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2], p.y, p.y_stride,
           p.u, p.u_stride, p.v, p.v_stride, d->width, rows);
  AdvanceI420(d, rows);
}

template <PlanarToArgb kConvert>
void JpegToArgbRows(void* opaque, const uint8_t* const* planes, const int* strides, int rows) {
  auto* d = static_cast<ArgbDestination*>(opaque);
  kConvert(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2], d->argb,
           d->stride, d->width, rows);
  d->argb += RowOffset(rows, d->stride);
  d->rows_left -= rows;
}

// Gives I400ToI420 the three-plane signature the callback template needs; the source chroma
// arguments are ignored.
int I400ToI420Planes(const uint8_t* y, int y_stride, const uint8_t*, int, const uint8_t*, int,
                     uint8_t* dst_y, int dst_y_stride, uint8_t* dst_u, int dst_u_stride,
                     uint8_t* dst_v, int dst_v_stride, int width, int height) {
  return I400ToI420(y, y_stride, dst_y, dst_y_stride, dst_u, dst_u_stride, dst_v, dst_v_stride,
                    width, height);
}

int I400ToArgbPlanes(const uint8_t* y, int y_stride, const uint8_t*, int, const uint8_t*, int,
                     uint8_t* dst, int dst_stride, int width, int height) {
  return I400ToARGB(y, y_stride, dst, dst_stride, width, height);
}

// The values index the callback tables in MJPGToI420 and MJPGToARGB, so the order must match
// there. kUnsupported stays last because it has no entry.
enum class JpegLayout { k420, k422, k444, k411, kGrey, kUnsupported };

// Compares exact sampling factors, not their ratios: luma 2 by 2 with chroma 1 by 1 is k420, but
// three components all at 2 by 2 are unsupported although their ratio is that of k444.
JpegLayout LayoutOf(const MJpegDecoder& d) {
  const int n = d.GetNumComponents();
  if (d.GetColorSpace() == MJpegDecoder::kColorSpaceYCbCr && n == 3) {
    auto is = [&d](int c, int h, int v) {
      return d.GetHorizSampFactor(c) == h && d.GetVertSampFactor(c) == v;
    };
    if (is(1, 1, 1) && is(2, 1, 1)) {
      if (is(0, 2, 2)) return JpegLayout::k420;
      if (is(0, 2, 1)) return JpegLayout::k422;
      if (is(0, 1, 1)) return JpegLayout::k444;
      if (is(0, 4, 1)) return JpegLayout::k411;
    }
  }
  if (d.GetColorSpace() == MJpegDecoder::kColorSpaceGrayscale && n == 1 &&
      d.GetHorizSampFactor(0) == 1 && d.GetVertSampFactor(0) == 1) {
    return JpegLayout::kGrey;
  }
  return JpegLayout::kUnsupported;
}

// Loads the frame, checks its size and layout, and decodes it with the
// callback of its layout from |callbacks| (indexed by JpegLayout).
template <typename Destination>
int DecodeMjpeg(const uint8_t* sample, int64_t sample_size, int src_width, int src_height,
                int dst_width, int dst_height, const MJpegDecoder::Callback* callbacks,
                Destination* destination) {
  // -1 is the callers' "size unknown"; no size can be trusted then.
  //
  // A sample the decoder cannot load, a destination it cannot fill (a
  // bottom-up one) and a decode that delivers fewer rows than asked give
  // -1 here, not 0: with 0 the caller would take a destination holding
  // nothing new, or part of a picture, for a decoded frame, and show it.
  if (sample_size < 0 || sample == nullptr) return -1;
  MJpegDecoder decoder;
  // The cast relies on the negative sizes having been turned away above; -1 would become a huge
  // length.
  if (!decoder.LoadFrame(sample, static_cast<size_t>(sample_size))) return -1;
  // These checks come before the one on dst_height, so a frame of the wrong size gives 1 even when
  // the destination is bottom-up.
  if (decoder.GetWidth() != src_width || decoder.GetHeight() != src_height) {
    decoder.UnloadFrame();
    return 1;
  }
  const JpegLayout layout = LayoutOf(decoder);
  if (layout == JpegLayout::kUnsupported) {
    decoder.UnloadFrame();
    return 1;
  }
  // The decoder works top down: a bottom-up destination gets no rows.
  if (dst_height <= 0) {
    decoder.UnloadFrame();
    return -1;
  }
  // The callback gets the destination as a void pointer, so the compiler cannot check that the
  // table belongs to this Destination type; each caller must pass a matching pair.
  const bool ok = decoder.DecodeToCallback(callbacks[static_cast<int>(layout)], destination,
                                           dst_width, dst_height);
  // A height of 48 delivered in batches of 16 counts down 32, 16, 0; any other remainder is a
  // failure.
  return ok && destination->rows_left == 0 ? 0 : -1;
}

}  // namespace

int MJPGToI420(const uint8_t* sample, int64_t sample_size, uint8_t* dst_y, int dst_stride_y,
               uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v,
               int src_width, int src_height, int dst_width, int dst_height) {
  if (!dst_y || !dst_u || !dst_v) return -1;
  // In JpegLayout order: 4:2:0, 4:2:2, 4:4:4, 4:1:1, grey.
  static const MJpegDecoder::Callback kCallbacks[] = {
      JpegToI420Rows<I420Copy>, JpegToI420Rows<I422ToI420>, JpegToI420Rows<I444ToI420>,
      JpegToI420Rows<I411ToI420>, JpegToI420Rows<I400ToI420Planes>};
  I420Destination d = {{dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v},
                       dst_width,
                       dst_height};
  return DecodeMjpeg(sample, sample_size, src_width, src_height, dst_width, dst_height,
                     kCallbacks, &d);
}

int MJPGToARGB(const uint8_t* sample, int64_t sample_size, uint8_t* dst_argb,
               int dst_stride_argb, int src_width, int src_height, int dst_width,
               int dst_height) {
  if (!dst_argb) return -1;
  static const MJpegDecoder::Callback kCallbacks[] = {
      JpegToArgbRows<I420ToARGB>, JpegToArgbRows<I422ToARGB>, JpegToArgbRows<I444ToARGB>,
      JpegToArgbRows<I411ToARGB>, JpegToArgbRows<I400ToArgbPlanes>};
  ArgbDestination d = {dst_argb, dst_stride_argb, dst_width, dst_height};
  return DecodeMjpeg(sample, sample_size, src_width, src_height, dst_width, dst_height,
                     kCallbacks, &d);
}

}  // namespace pixan
