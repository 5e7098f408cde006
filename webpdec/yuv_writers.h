// Writing one converted pixel in each output layout; shared by the plain and
// SSE2 row converters.

#ifndef WEBPDEC_YUV_WRITERS_H_
#define WEBPDEC_YUV_WRITERS_H_

#include <cstdint>

#include "webpdec/yuv.h"

namespace webpdec {

constexpr int LayoutBytes(int layout) {
  return layout == kLayoutRGB || layout == kLayoutBGR            ? 3
         : layout == kLayoutRGBA4444 || layout == kLayoutRGB565 ? 2
                                                                 : 4;
}

// Converts (y, u, v) into |dst| in |kLayout|; with |kKeepAlpha| the alpha
// byte (or nibble) is left alone.
template <int kLayout, bool kKeepAlpha>
inline void PutPixel(int y, int u, int v, uint8_t* dst) {
  const int red = y + kVToRed[v];
  const int green = y + ((kVToGreen[v] + kUToGreen[u]) >> 16);
  const int blue = y + kUToBlue[u];
  if constexpr (kLayout == kLayoutRGBA4444) {
    dst[0] = static_cast<uint8_t>((kClipRgb4[red] << 4) | kClipRgb4[green]);
    const uint8_t low = kKeepAlpha ? (dst[1] & 0x0f) : 0x0f;
    dst[1] = static_cast<uint8_t>((kClipRgb4[blue] << 4) | low);
    return;
  }
  const uint8_t r = kClipRgb[red], g = kClipRgb[green], b = kClipRgb[blue];
  if constexpr (kLayout == kLayoutRGB565) {
    dst[0] = static_cast<uint8_t>((r & 0xf8) | (g >> 5));
    dst[1] = static_cast<uint8_t>(((g << 3) & 0xe0) | (b >> 3));
  } else if constexpr (kLayout == kLayoutRGB || kLayout == kLayoutRGBA) {
    dst[0] = r, dst[1] = g, dst[2] = b;
    if (kLayout == kLayoutRGBA && !kKeepAlpha) dst[3] = 0xff;
  } else if constexpr (kLayout == kLayoutBGR || kLayout == kLayoutBGRA) {
    dst[0] = b, dst[1] = g, dst[2] = r;
    if (kLayout == kLayoutBGRA && !kKeepAlpha) dst[3] = 0xff;
  } else {
    if (!kKeepAlpha) dst[0] = 0xff;
    dst[1] = r, dst[2] = g, dst[3] = b;
  }
}

// The first (or, for an even width, last) pixel of a fancy row pair: the
// nearer chroma row weighs 3, the other 1.
inline int EdgeChroma(int near, int far) { return (3 * near + far + 2) >> 2; }

}  // namespace webpdec

#endif  // WEBPDEC_YUV_WRITERS_H_
