// YUV 4:2:0 rows to packed RGB rows: fancy upsampling (chroma interpolated
// from the two nearest chroma rows with weights 9, 3, 3, 1), point sampling
// and 4:4:4 rows, one converter per output layout, all through one
// fixed-point BT.601 conversion by table look-ups.

#ifndef WEBPDEC_YUV_H_
#define WEBPDEC_YUV_H_

#include <cstdint>

#include "webpdec/dsp.h"

namespace webpdec {

// Output layouts by colourspace number (7 and 8 are planar YUV outputs).
enum Layout {
  kLayoutRGB = 0,
  kLayoutRGBA = 1,
  kLayoutBGR = 2,
  kLayoutBGRA = 3,
  kLayoutARGB = 4,
  kLayoutRGBA4444 = 5,
  kLayoutRGB565 = 6,
  kNumLayouts = 9,
};

// Conversion tables (constant): 256 entries each by chroma value; kClipRgb
// and kClipRgb4 point at the entry of x = 0 and hold x = -227 .. 481.
extern const int16_t* const kVToRed;
extern const int16_t* const kUToBlue;
extern const int32_t* const kUToGreen;
extern const int32_t* const kVToGreen;
extern const uint8_t* const kClipRgb;
extern const uint8_t* const kClipRgb4;

// The R, G and B of one sample.
struct Rgb {
  uint8_t r, g, b;
};
Rgb YuvToRgb(int y, int u, int v);

// Two output rows from two luma rows (either null: that row is neither read
// nor written) and the top and bottom chroma rows of (width + 1) / 2 samples.
using FancyUpsamplerFn = void (*)(const uint8_t* top_y, const uint8_t* bottom_y,
                                  const uint8_t* top_u, const uint8_t* top_v,
                                  const uint8_t* bottom_u, const uint8_t* bottom_v,
                                  uint8_t* top_dst, uint8_t* bottom_dst, int width);
// Two output rows sharing one chroma row; both rows present.
using PointSamplerFn = void (*)(const uint8_t* top_y, const uint8_t* bottom_y, const uint8_t* u,
                                const uint8_t* v, uint8_t* top_dst, uint8_t* bottom_dst,
                                int width);
// One output row with a chroma sample per pixel.
using Yuv444Fn = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
                          int width);

// By layout; entries 7 and 8 are empty. The keep-alpha forms leave the alpha
// bytes (the low nibble of the second byte for RGBA 4444) as they find them.
extern KernelSlot<FancyUpsamplerFn> FancyUpsamplers[kNumLayouts];
extern KernelSlot<FancyUpsamplerFn> FancyUpsamplersKeepAlpha[kNumLayouts];
extern const PointSamplerFn PointSamplers[kNumLayouts];
extern const PointSamplerFn PointSamplersKeepAlpha[kNumLayouts];
extern const Yuv444Fn Yuv444Converters[kNumLayouts];

// Stores the plain fancy upsamplers, then the SSE2 forms of layouts 0 .. 3
// where CpuFeatureQuery answers SSE2. Every call stores the same values.
void InitUpsamplers();
void InitUpsamplersSse2();

// The plain fancy upsampler of |layout| (0 .. 6), for comparison.
FancyUpsamplerFn PlainFancyUpsampler(int layout, bool keep_alpha);

}  // namespace webpdec

#endif  // WEBPDEC_YUV_H_
