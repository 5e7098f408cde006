#include "morva/video_modules/common_video/conversions.h"

#include <cstdlib>

#include "pixan/convert_to_i420.h"
#include "pixan/fourcc.h"
#include "pixan/from_i420.h"
#include "pixan/planes.h"

namespace morva {

namespace {

// One picture in the common 4:2:0 layout.
struct CommonI420Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int yStride;
  int uvStride;
};

// The chroma planes are (width + 1) / 2 by (height + 1) / 2, where they
// could be placed at w * h and w * h + w * h / 4 with stride w / 2: for an
// odd side the colour library reads and writes the rounded-up chroma, so
// the truncated layout would overlap the planes and run past the buffer.
CommonI420Planes CommonPlanesOf(const uint8_t* buffer, int32_t width,
                                int32_t height) {
  const int64_t w = width;
  const int64_t h = std::abs(static_cast<int64_t>(height));
  const int64_t halfWidth = (w + 1) / 2;
  uint8_t* base = const_cast<uint8_t*>(buffer);
  CommonI420Planes planes;
  planes.y = base;
  planes.u = base + w * h;
  planes.v = planes.u + halfWidth * ((h + 1) / 2);
  planes.yStride = width;
  planes.uvStride = static_cast<int>(halfWidth);
  return planes;
}

bool CommonSizeValid(int32_t width, int32_t height) {
  return width > 0 && height != 0;
}

// 0 and the width mean rows of 2 * width bytes; -1 for a stride too short.
// ARGB4444 refuses a short stride as ARGB1555 does, where it could hand it
// on: the colour library writes 2 * width bytes a row whatever the stride,
// so a shorter one would write each row over the next and the last past
// the buffer.
int32_t PackedStride(int32_t width, int32_t stride) {
  if (stride == 0 || stride == width) return 2 * width;
  return stride < 2 * width ? -1 : stride;
}

using PackedFromI420 = int (*)(const uint8_t*, int, const uint8_t*, int,
                               const uint8_t*, int, uint8_t*, int, int, int);

int32_t ConvertToPacked16(PackedFromI420 convert, const uint8_t* src,
                          uint8_t* dst, int32_t width, int32_t height,
                          int32_t dstStride) {
  if (src == nullptr || dst == nullptr || !CommonSizeValid(width, height)) {
    return -1;
  }
  const int32_t stride = PackedStride(width, dstStride);
  if (stride < 0) return -1;
  const CommonI420Planes p = CommonPlanesOf(src, width, height);
  return convert(p.y, p.yStride, p.u, p.uvStride, p.v, p.uvStride, dst, stride,
                 width, height);
}

}  // namespace

// The size of the layout above: w * h plus two rounded-up chroma planes,
// where 12 bits a pixel (w * h * 3 / 2) would be too small for an odd side.
uint64_t I420FrameLength(uint32_t width, uint32_t height) {
  const uint64_t halfWidth = (uint64_t{width} + 1) / 2;
  const uint64_t halfHeight = (uint64_t{height} + 1) / 2;
  return uint64_t{width} * height + 2 * halfWidth * halfHeight;
}

VideoType RawVideoTypeToVideoType(RawVideoType type) {
  switch (type) {
    case kVideoI420:
      return kI420;
    case kVideoYV12:
      return kYV12;
    case kVideoYUY2:
      return kYUY2;
    case kVideoUYVY:
      return kUYVY;
    case kVideoIYUV:
      return kIYUV;
    case kVideoARGB:
      return kARGB;
    case kVideoRGB24:
      return kRGB24;
    case kVideoRGB565:
      return kRGB565;
    case kVideoARGB4444:
      return kARGB4444;
    case kVideoARGB1555:
      return kARGB1555;
    case kVideoMJPEG:
      return kMJPG;
    case kVideoNV12:
      return kNV12;
    case kVideoNV21:
      return kNV21;
    case kVideoBGRA:
      return kBGRA;
    default:
      return kUnknown;
  }
}

int32_t CalcBufferSize(VideoType type, uint32_t width, uint32_t height) {
  uint64_t bytes = 0;
  switch (type) {
    case kI420:
    case kIYUV:
    case kYV12:
    case kNV12:
    case kNV21:
      bytes = I420FrameLength(width, height);
      break;
    case kRGB24:
      bytes = uint64_t{24} * width * height / 8;
      break;
    case kARGB:
    case kBGRA:
      bytes = uint64_t{32} * width * height / 8;
      break;
    case kARGB4444:
    case kRGB565:
    case kARGB1555:
    case kYUY2:
    case kUYVY:
      bytes = uint64_t{16} * width * height / 8;
      break;
    default:
      return -1;
  }
  // Taken in 64 bits: a size past the 32-bit result is -1, not a wrapped
  // size a caller would allocate too short.
  return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

int32_t ConvertVideoType(VideoType type) {
  uint32_t fourcc = 0;
  switch (type) {
    case kI420:
      fourcc = pixan::FOURCC_I420;
      break;
    case kIYUV:
    case kYV12:
      fourcc = pixan::FOURCC_YV12;
      break;
    case kRGB24:
      fourcc = pixan::FOURCC_24BG;
      break;
    case kABGR:
      fourcc = pixan::FOURCC_ABGR;
      break;
    case kARGB:
      fourcc = pixan::FOURCC_ARGB;
      break;
    case kRGB565:
      fourcc = pixan::FOURCC_RGBP;
      break;
    case kYUY2:
      fourcc = pixan::FOURCC_YUY2;
      break;
    case kUYVY:
      fourcc = pixan::FOURCC_UYVY;
      break;
    case kMJPG:
      fourcc = pixan::FOURCC_MJPG;
      break;
    case kNV21:
      fourcc = pixan::FOURCC_NV21;
      break;
    case kNV12:
      fourcc = pixan::FOURCC_NV12;
      break;
    case kBGRA:
      fourcc = pixan::FOURCC_BGRA;
      break;
    default:
      return -1;
  }
  return static_cast<int32_t>(fourcc);
}

int32_t ConvertToI420(VideoType srcType, const uint8_t* src, int32_t cropX,
                      int32_t cropY, int32_t srcWidth, int32_t srcHeight,
                      int32_t sampleSize, int32_t dstWidth, int32_t dstHeight,
                      int32_t dstStride, int32_t rotation, uint8_t* dst) {
  if (src == nullptr || dst == nullptr ||
      !CommonSizeValid(dstWidth, dstHeight)) {
    return -1;
  }
  if (rotation != 90 && rotation != 180 && rotation != 270) rotation = 0;
  // Turned by a quarter, the planes are |dstHeight| wide: the stride tells
  // their rows apart, the plane sizes stay those of the picture.
  CommonI420Planes p = CommonPlanesOf(dst, dstWidth, dstHeight);
  p.yStride = dstStride;
  p.uvStride = (dstStride + 1) / 2;
  return pixan::ConvertToI420(
      src, sampleSize, p.y, p.yStride, p.u, p.uvStride, p.v, p.uvStride, cropX,
      cropY, srcWidth, srcHeight, dstWidth, dstHeight, rotation,
      static_cast<uint32_t>(ConvertVideoType(srcType)));
}

int32_t ConvertFromI420(const uint8_t* src, int32_t srcStride,
                        VideoType dstType, int32_t dstStride, int32_t width,
                        int32_t height, uint8_t* dst) {
  if (src == nullptr || dst == nullptr || !CommonSizeValid(width, height)) {
    return -1;
  }
  CommonI420Planes p = CommonPlanesOf(src, width, height);
  p.yStride = srcStride;
  p.uvStride = (srcStride + 1) / 2;
  return pixan::ConvertFromI420(
      p.y, p.yStride, p.u, p.uvStride, p.v, p.uvStride, dst, dstStride, width,
      height, static_cast<uint32_t>(ConvertVideoType(dstType)));
}

int32_t ConvertI420ToARGB4444(const uint8_t* src, uint8_t* dst, int32_t width,
                              int32_t height, int32_t dstStride) {
  return ConvertToPacked16(pixan::I420ToARGB4444, src, dst, width, height,
                           dstStride);
}

int32_t ConvertI420ToARGB1555(const uint8_t* src, uint8_t* dst, int32_t width,
                              int32_t height, int32_t dstStride) {
  return ConvertToPacked16(pixan::I420ToARGB1555, src, dst, width, height,
                           dstStride);
}

int32_t ConvertI420ToRGB565(const uint8_t* src, uint8_t* dst, int32_t width,
                            int32_t height) {
  return ConvertToPacked16(pixan::I420ToRGB565, src, dst, width, height, 0);
}

int32_t MirrorI420LeftRight(const uint8_t* src, uint8_t* dst, int32_t width,
                            int32_t height) {
  if (src == nullptr || dst == nullptr || !CommonSizeValid(width, height)) {
    return -1;
  }
  const CommonI420Planes s = CommonPlanesOf(src, width, height);
  const CommonI420Planes d = CommonPlanesOf(dst, width, height);
  return pixan::I420Mirror(s.y, s.yStride, s.u, s.uvStride, s.v, s.uvStride,
                           d.y, d.yStride, d.u, d.uvStride, d.v, d.uvStride,
                           width, height);
}

int32_t MirrorI420UpDown(const uint8_t* src, uint8_t* dst, int32_t width,
                         int32_t height) {
  if (src == nullptr || dst == nullptr || !CommonSizeValid(width, height)) {
    return -1;
  }
  const CommonI420Planes s = CommonPlanesOf(src, width, height);
  const CommonI420Planes d = CommonPlanesOf(dst, width, height);
  return pixan::I420Copy(s.y, s.yStride, s.u, s.uvStride, s.v, s.uvStride, d.y,
                         d.yStride, d.u, d.uvStride, d.v, d.uvStride, width,
                         -height);
}

}  // namespace morva
