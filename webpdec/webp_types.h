// The records and codes of the WebP decoder's interface (version 3).

#ifndef WEBPDEC_WEBP_TYPES_H_
#define WEBPDEC_WEBP_TYPES_H_

#include <cstddef>
#include <cstdint>

namespace webpdec {

constexpr int kWebPInterfaceVersion = 3;

enum WebPStatus : int32_t {
  kWebPOk = 0,
  kWebPOutOfMemory = 1,
  kWebPInvalidParameter = 2,
  kWebPBitstreamError = 3,
  kWebPUnsupportedFeature = 4,
  kWebPSuspended = 5,
  kWebPUserAbort = 6,
  kWebPNotEnoughData = 7,
};

// 0..6 packed (the layouts of yuv.h), 7 YUV 4:2:0 planes, 8 with alpha.
enum WebPColourspace : int32_t {
  kWebPRGB = 0,
  kWebPRGBA = 1,
  kWebPBGR = 2,
  kWebPBGRA = 3,
  kWebPARGB = 4,
  kWebPRGBA4444 = 5,
  kWebPRGB565 = 6,
  kWebPYUV = 7,
  kWebPYUVA = 8,
};

constexpr int kWebPNumColourspaces = 9;
// Bytes per pixel (the luma plane's for the planar modes).
constexpr int kWebPBytesPerPixel[kWebPNumColourspaces] = {3, 4, 3, 4, 4, 2, 2, 1, 1};

inline bool WebPIsPacked(int colourspace) { return colourspace >= 0 && colourspace < kWebPYUV; }

struct WebPImageInfo {
  int32_t width;
  int32_t height;
  int32_t has_alpha;
  int32_t reserved[4];
};

struct WebPRgbaPlane {
  uint8_t* pixels;
  int32_t stride;
  int32_t size;
};

struct WebPYuvaPlanes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  uint8_t* a;
  int32_t y_stride;
  int32_t u_stride;
  int32_t v_stride;
  int32_t a_stride;
  int32_t y_size;
  int32_t u_size;
  int32_t v_size;
  int32_t a_size;
};

struct WebPOutputBuffer {
  int32_t colourspace;
  int32_t width;
  int32_t height;
  int32_t external_memory;
  union {
    WebPRgbaPlane rgba;
    WebPYuvaPlanes yuva;
  } planes;
  uint8_t* private_memory;
};

struct WebPDecodeOptions {
  int32_t bypass_filtering;
  int32_t no_fancy_upsampling;
  int32_t use_cropping;
  int32_t crop_left;
  int32_t crop_top;
  int32_t crop_width;
  int32_t crop_height;
  int32_t use_scaling;
  int32_t scaled_width;
  int32_t scaled_height;
  int32_t reserved[3];
};

struct WebPDecodeSetup {
  WebPImageInfo info;
  WebPOutputBuffer output;
  WebPDecodeOptions options;
};

// Where the container walk found the image.
struct WebPChunkLayout {
  const uint8_t* data;
  size_t size;
  size_t offset;          // of the image payload from |data|
  const uint8_t* alpha;   // ALPH payload, or null
  size_t alpha_size;
  size_t image_size;      // as the image chunk states it
  uint32_t riff_size;     // 0 without a RIFF header
  int lossless;
};

}  // namespace webpdec

#endif  // WEBPDEC_WEBP_TYPES_H_
