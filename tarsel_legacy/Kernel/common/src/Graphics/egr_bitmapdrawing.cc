// The drawing operations and the scaled copies of egr_Bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

namespace {

// The raw pixel (x, y): a mask bit, or the 8, 16 or 32 bits unsigned.
uint32 drawingRawPixel(const egr_Bitmap& bitmapA, int64 xA, int64 yA) {
  // Coordinates are not checked, so callers clip first. Unlike getPixel, 16-bit values are not
  // sign-extended, because drawingConvert and drawingChannel shift and mask the plain bits.
  const uint8* rowL = bitmapA.row(static_cast<int32>(yA));
  switch (bitmapA.bitsPerPixelE) {
    // The leftmost pixel is the highest bit: x = 10 is bit 7 - 2 = 5 of byte 1.
    case 1: return (rowL[xA >> 3] >> (7 - (xA & 7))) & 1u;
    case 8: return rowL[xA];
    case 16: {
      uint16 valueL;
      // memcpy instead of a pointer cast, since rows with a small alignment exponent, or in a
      // caller's memory, may start at an odd address.
      std::memcpy(&valueL, rowL + 2 * xA, 2);
      return valueL;
    }
    default: {
      uint32 valueL;
      std::memcpy(&valueL, rowL + 4 * xA, 4);
      return valueL;
    }
  }
}

// The counterpart of drawingRawPixel, equally unchecked. Values wider than the pixel lose their
// high bits, and for a mask anything other than 0 sets the bit.
void drawingStorePixel(egr_Bitmap& bitmapA, int64 xA, int64 yA, uint32 valueA) {
  uint8* rowL = bitmapA.row(static_cast<int32>(yA));
  switch (bitmapA.bitsPerPixelE) {
    case 1: {
      // For x = 3 this is 0x10; the other seven pixels of the byte must survive, hence the OR and
      // AND below.
      const uint8 bitL = static_cast<uint8>(0x80u >> (xA & 7));
      if (valueA != 0) {
        rowL[xA >> 3] |= bitL;
      } else {
        rowL[xA >> 3] &= static_cast<uint8>(~bitL);
      }
      return;
    }
    case 8: rowL[xA] = static_cast<uint8>(valueA); return;
    case 16: {
      const uint16 valueL = static_cast<uint16>(valueA);
      std::memcpy(rowL + 2 * xA, &valueL, 2);
      return;
    }
    default: std::memcpy(rowL + 4 * xA, &valueA, 4); return;
  }
}

// Does not return, which lets the switch branches of drawingConvert end in a call to it without a
// value.
[[noreturn]] void drawingConversionError(egr_PixelType fromA, egr_PixelType toA) {
  throw ert_Error("Cannot convert from %s to %s", egr_string(fromA).cStr(),
                  egr_string(toA).cStr());
}

// The nearest-pixel conversion table of copyStretched.
uint32 drawingConvert(egr_PixelType fromA, egr_PixelType toA, uint32 pA) {
  // A scaled copy into ARGB is opaque, from ARGB too.
  if (fromA == toA && toA != egr_LONG_ARGB) return pA;
  // Equal types get here for egr_LONG_ARGB alone. Below, whether a pair converts depends on the
  // types and not on the pixel value, so an unsupported pair throws at the first pixel reached.
  switch (fromA) {
    case egr_BIT_MASK: {
      if (pA == 0) return 0;
      // Indexed by the pixel type, so the order must follow the enumerators. A set bit becomes
      // opaque black in egr_LONG_ARGB, and a clear one became 0, fully transparent, above.
      const uint32 setL[] = {1u, 255u, 0x7FFFu, 0xFFFFu, 0xFFFFFFu, 0xFF000000u};
      return setL[toA];
    }
    case egr_BYTE_GRAY:
      switch (toA) {
        // The threshold is 128, whereas import() sets the bit for a grey of 3 already.
        case egr_BIT_MASK: return pA >= 128 ? 1u : 0u;
        // 0x421 has bits 0, 5 and 10 set, so the product puts the five-bit grey into all three
        // channels: 200 >> 3 = 25 gives 0x6739.
        case egr_SHORT_555_RGB: return (pA >> 3) * 0x421u;
        // 0x801 places the five-bit grey in blue and red, and green gets six bits of its own: 200
        // gives 25, 50, 25, that is 0xCE59.
        case egr_SHORT_565_RGB: return ((pA >> 2) << 5) | ((pA >> 3) * 0x801u);
        case egr_LONG_RGB: return pA * 0x010101u;
        default: return 0xFF000000u | pA * 0x010101u;
      }
    case egr_SHORT_555_RGB:
      switch (toA) {
        // Red and green move up one bit together, leaving the new lowest green bit 0: 0x7FFF
        // becomes 0xFFDF.
        case egr_SHORT_565_RGB: return ((pA >> 5) << 6) | (pA & 0x1F);
        case egr_LONG_RGB:
        case egr_LONG_ARGB: {
          // Each five-bit channel lands in the top bits of its byte, with the low three left 0:
          // 0x7FFF becomes 0xF8F8F8.
          const uint32 rgbL = ((pA & 0x7C00) << 9) | ((pA & 0x3E0) << 6) | ((pA & 0x1F) << 3);
          return toA == egr_LONG_ARGB ? rgbL | 0xFF000000u : rgbL;
        }
        default: drawingConversionError(fromA, toA);
      }
    case egr_SHORT_565_RGB:
      switch (toA) {
        case egr_SHORT_555_RGB: {
          // Shifting right by one moves red and green into their 555 places, and the mask drops
          // the lowest green bit. The shift is signed, so the unused bit 15 repeats the top bit of
          // red: 0xFFFF stays 0xFFFF.
          const auto shiftedL = static_cast<uint32>(static_cast<int32>(static_cast<int16>(pA)) >> 1);
          return ((shiftedL & 0xFFE0u) | (pA & 0x1F)) & 0xFFFFu;
        }
        case egr_LONG_RGB:
        case egr_LONG_ARGB: {
          const uint32 rgbL = ((pA & 0xF800) << 8) | ((pA & 0x7E0) << 5) | ((pA & 0x1F) << 3);
          return toA == egr_LONG_ARGB ? rgbL | 0xFF000000u : rgbL;
        }
        default: drawingConversionError(fromA, toA);
      }
    case egr_LONG_RGB:
    case egr_LONG_ARGB:
      switch (toA) {
        case egr_BIT_MASK:
          // The mask is taken from alpha, and colour plays no part. egr_LONG_RGB has no alpha, so
          // it falls through to the error.
          if (fromA == egr_LONG_ARGB) return (pA >> 24) >= 128 ? 1u : 0u;
          drawingConversionError(fromA, toA);
        case egr_SHORT_555_RGB:
          return ((pA >> 9) & 0x7C00) | ((pA >> 6) & 0x3E0) | ((pA >> 3) & 0x1F);
        case egr_SHORT_565_RGB:
          return ((pA >> 8) & 0xF800) | ((pA >> 5) & 0x7E0) | ((pA >> 3) & 0x1F);
        // Alpha is dropped, not blended: a transparent pixel keeps its full colour.
        case egr_LONG_RGB: return pA & 0xFFFFFFu;
        case egr_LONG_ARGB: return pA | 0xFF000000u;
        default: drawingConversionError(fromA, toA);
      }
  }
  // Reached when the source type is none of the six, as every case above returns or throws.
  drawingConversionError(fromA, toA);
}

// The same-size row copy of the scaled copies, clipped to both bitmaps,
// where the rows could be copied as the regions give them: a region that
// reaches past either bitmap would be read or written past its rows.
void drawingCopyRows(egr_Bitmap& dstA, int64 dstXA, int64 dstYA, int64 widthA, int64 heightA,
                     const egr_Bitmap& srcA, int64 srcXA, int64 srcYA) {
  // One common shift for both regions keeps source and destination pixels paired. With dstX = -2
  // and srcX = -5 the shift is 5, so the copy starts at destination column 3 and source column 0.
  const int64 shiftXL = std::max<int64>({0, -dstXA, -srcXA});
  const int64 shiftYL = std::max<int64>({0, -dstYA, -srcYA});
  dstXA += shiftXL;
  srcXA += shiftXL;
  dstYA += shiftYL;
  srcYA += shiftYL;
  // The width loses the skipped columns and is then cut at the right edge of either bitmap. A
  // region wholly outside ends at zero or below and is dropped by the next test.
  widthA = std::min<int64>({widthA - shiftXL, dstA.widthE - dstXA, srcA.widthE - srcXA});
  heightA = std::min<int64>({heightA - shiftYL, dstA.heightE - dstYA, srcA.heightE - srcYA});
  if (widthA <= 0 || heightA <= 0) return;
  // Whole bytes per pixel are assumed: a mask would give 1 / 8 = 0, so both callers keep masks
  // out. They also make sure that the two types are equal.
  const int64 bytesL = widthA * (srcA.bitsPerPixelE / 8);
  const int64 pixelL = srcA.bitsPerPixelE / 8;
  for (int64 y = 0; y < heightA; ++y) {
    std::memmove(dstA.row(static_cast<int32>(dstYA + y)) + dstXA * pixelL,
                 srcA.row(static_cast<int32>(srcYA + y)) + srcXA * pixelL,
                 static_cast<size_t>(bytesL));
  }
}

// The sizes of a scaled copy's regions cut to their bitmaps.
struct drawingRegions {
  // Sizes may come out zero or negative. They are divisors for the scale factors and lengths of
  // the column tables, so empty() has to be tested before either use.
  int64 dstWidthE;
  int64 dstHeightE;
  int64 srcWidthE;
  int64 srcHeightE;
  bool empty() const { return dstWidthE <= 0 || dstHeightE <= 0 || srcWidthE <= 0 || srcHeightE <= 0; }
};

// Cuts at the right and lower edges only; a negative start stays and its outside pixels are dealt
// with one by one later. A region of 10 columns from x = 8 in a bitmap 12 wide becomes 4. The
// callers compute their scale from the cut sizes, so cutting one side changes the scale.
drawingRegions drawingCut(const egr_Bitmap& dstA, int64 dstXA, int64 dstYA, int64 dstWidthA,
                          int64 dstHeightA, const egr_Bitmap& srcA, int64 srcXA, int64 srcYA,
                          int64 srcWidthA, int64 srcHeightA) {
  return {std::min<int64>(dstWidthA, dstA.widthE - dstXA),
          std::min<int64>(dstHeightA, dstA.heightE - dstYA),
          std::min<int64>(srcWidthA, srcA.widthE - srcXA),
          std::min<int64>(srcHeightA, srcA.heightE - srcYA)};
}

// Tests against the bitmap and not the clip rectangle, which the scaled copies do not consult.
inline bool drawingInside(const egr_Bitmap& bitmapA, int64 xA, int64 yA) {
  return xA >= 0 && yA >= 0 && xA < bitmapA.widthE && yA < bitmapA.heightE;
}

// The pixel (x, y) of the source region, kept within the region and the
// bitmap.
uint32 drawingRegionPixel(const egr_Bitmap& srcA, int64 srcXA, int64 srcYA, int64 widthA,
                          int64 heightA, int64 xA, int64 yA) {
  // The inner clamp repeats the region's edge pixel for a neighbour beyond it, and the outer one
  // covers regions that start outside the bitmap. Region and bitmap need at least one pixel, since
  // std::clamp requires its lower limit not to exceed the upper.
  const int64 xL = std::clamp<int64>(srcXA + std::clamp<int64>(xA, 0, widthA - 1), 0,
                                     srcA.widthE - 1);
  const int64 yL = std::clamp<int64>(srcYA + std::clamp<int64>(yA, 0, heightA - 1), 0,
                                     srcA.heightE - 1);
  return drawingRawPixel(srcA, xL, yL);
}

// One channel of |valueA| (|bitsA| wide at |shiftA|).
inline float drawingChannel(uint32 valueA, int32 shiftA, int32 bitsA) {
  // bitsA must stay below 32 for the shift. The channels are at most 8 bits wide, which a float
  // holds exactly.
  return static_cast<float>((valueA >> shiftA) & ((1u << bitsA) - 1u));
}

// Bilinear value of one channel: rounded to nearest at every stage, or
// truncated.
inline uint32 drawingBlend(float aA, float bA, float cA, float dA, float fxA, float fyA,
                           bool roundA) {
  // Rounding the two row results before mixing them affects the outcome: halfway between 1 and 2
  // gives 2 when rounding and 1 when truncating. std::nearbyint takes halves to the even number in
  // the default rounding mode, so 2.5 becomes 2.
  auto stageL = [roundA](float valueA) { return roundA ? std::nearbyint(valueA) : std::trunc(valueA); };
  const float upperL = stageL(aA * (1 - fxA) + bA * fxA);
  const float lowerL = stageL(cA * (1 - fxA) + dA * fxA);
  const float resultL = stageL(upperL * (1 - fyA) + lowerL * fyA);
  // Converting a negative float to an unsigned type is undefined, so such results become 0 first.
  return resultL <= 0 ? 0u : static_cast<uint32>(resultL);
}

}  // namespace

// The public drawing operations ask this first, so drawRun and drawOvalRows work without a check
// of their own. An unsupported depth is printed, not thrown, and the caller simply returns.
bool egr_Bitmap::drawable(const char* signatureA) const {
  if (bitsPerPixelE == 8 || bitsPerPixelE == 16 || bitsPerPixelE == 32) return true;
  ebs_printf("%s: drawing on %i bit bitmaps not supported\n", signatureA, bitsPerPixelE);
  return false;
}

// The ends may come in either order: 7 to 2 with clip columns 0 to 5 stores 2, 3 and 4.
// Coordinates are 64 bits wide so callers can add offsets without overflow. The clip rectangle has
// to lie inside the bitmap, as drawingStorePixel does not check.
void egr_Bitmap::drawRun(int64 xFromA, int64 xToA, int64 yA, uint32 fillA) {
  if (yA < clipYMinE || yA >= clipYMaxE) return;
  const int64 fromL = std::max<int64>(std::min(xFromA, xToA), clipXMinE);
  const int64 toL = std::min<int64>(std::max(xFromA, xToA), clipXMaxE - 1);
  for (int64 x = fromL; x <= toL; ++x) drawingStorePixel(*this, x, yA, fillA);
}

void egr_Bitmap::drawPixel(int32 xA, int32 yA, uint32 fillA) {
  if (!drawable("void egr_Bitmap::drawPixel( int32 xA, int32 yA )")) return;
  if (xA >= clipXMinE && xA < clipXMaxE && yA >= clipYMinE && yA < clipYMaxE) {
    drawingStorePixel(*this, xA, yA, fillA);
  }
}

// Steps along the longer axis and follows the other with a float slope, one pixel per step.
// Horizontal and vertical lines are handled first with integers alone.
void egr_Bitmap::drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A, uint32 fillA) {
  if (!drawable("void egr_Bitmap::drawLine( int32 x1A, int32 y1A, int32 x2A, int32 y2A, uint32 "
                "fillA )")) {
    return;
  }
  if (clipXMaxE <= clipXMinE || clipYMaxE <= clipYMinE) return;
  // This also takes a line whose two ends coincide, which would otherwise leave a slope of 0 / 0.
  if (y1A == y2A) {
    drawRun(x1A, x2A, y1A, fillA);
    return;
  }
  if (x1A == x2A) {
    if (x1A < clipXMinE || x1A >= clipXMaxE) return;
    const int64 fromL = std::max<int64>(std::min(y1A, y2A), clipYMinE);
    const int64 toL = std::min<int64>(std::max(y1A, y2A), clipYMaxE - 1);
    for (int64 y = fromL; y <= toL; ++y) drawingStorePixel(*this, x1A, y, fillA);
    return;
  }
  int64 ax = x1A, ay = y1A, bx = x2A, by = y2A;
  // Swapping the ends when the two deltas sum to less than 0 makes the larger delta positive, so
  // the loop can count upwards. From (0, 0) to (3, -5) the sum is -2; swapped, the deltas are -3
  // and 5, y leads and the slope is -0.6.
  if ((bx - ax) + (by - ay) < 0) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const int64 dxL = bx - ax;
  const int64 dyL = by - ay;
  const bool majorYL = dxL < dyL;
  int64 majorL = majorYL ? ay : ax;
  // The end is cut to the last column or row inside the clip rectangle, whose maxima are
  // exclusive.
  const int64 majorEndL = std::min<int64>(majorYL ? by : bx, (majorYL ? clipYMaxE : clipXMaxE) - 1);
  const int64 majorClipL = majorYL ? clipYMinE : clipXMinE;
  const int64 minorMinL = majorYL ? clipXMinE : clipYMinE;
  const int64 minorMaxL = majorYL ? clipXMaxE : clipYMaxE;
  const float slopeL = static_cast<float>(majorYL ? dxL : dyL) / static_cast<float>(majorYL ? dyL : dxL);
  float minorL = static_cast<float>(majorYL ? ax : ay);
  // Skips the part before the clip edge in one go, moving the minor coordinate along: from -4 to 0
  // at slope 0.5 adds 2. Without this the visible part would be displaced.
  if (majorL < majorClipL) {
    minorL += slopeL * static_cast<float>(majorClipL - majorL);
    majorL = majorClipL;
  }
  for (; majorL <= majorEndL; ++majorL, minorL += slopeL) {
    const float roundedL = std::nearbyint(minorL);
    // Converting a float outside the int32 range is undefined, so it is skipped. The negated form
    // also catches a NaN.
    if (!(roundedL > -2147483648.0f && roundedL < 2147483648.0f)) continue;
    const int64 minorPixelL = static_cast<int16>(static_cast<int32>(roundedL));
    // Continues instead of stopping, because a sloping line may enter the clip rectangle further
    // on.
    if (minorPixelL < minorMinL || minorPixelL >= minorMaxL) continue;
    if (majorYL) {
      drawingStorePixel(*this, minorPixelL, majorL, fillA);
    } else {
      drawingStorePixel(*this, majorL, minorPixelL, fillA);
    }
  }
}

void egr_Bitmap::drawRect(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA) {
  if (!drawable("void egr_Bitmap::drawRect( int32 xMinA, int32 yMinA, int32 widthA, int32 "
                "heightA, uint32 fillA )")) {
    return;
  }
  // The inclusive corner is computed in 64 bits, as the sum of two int32 values may overflow.
  const int64 x1L = static_cast<int64>(xMinA) + widthA - 1;
  const int64 y1L = static_cast<int64>(yMinA) + heightA - 1;
  // Nothing of a rectangle that is empty or misses the clip rectangle: its
  // sides clamped to the clip edges would put pixels there.
  if (widthA <= 0 || heightA <= 0 || xMinA >= clipXMaxE || yMinA >= clipYMaxE ||
      x1L < clipXMinE || y1L < clipYMinE) {
    return;
  }
  // The corners are clamped into the clip rectangle, and a side is drawn only if clamping left its
  // coordinate alone. With clip columns 0 to 9, x = -3 and width 8, the left side moves from -3 to
  // 0 and is omitted, while the right side stays at 4 and is drawn.
  const int64 cx0L = std::min<int64>(std::max(xMinA, clipXMinE), clipXMaxE - 1);
  const int64 cx1L = std::max<int64>(std::min<int64>(x1L, clipXMaxE - 1), clipXMinE);
  const int64 cy0L = std::min<int64>(std::max(yMinA, clipYMinE), clipYMaxE - 1);
  const int64 cy1L = std::max<int64>(std::min<int64>(y1L, clipYMaxE - 1), clipYMinE);
  const bool topL = yMinA == cy0L;
  const bool bottomL = y1L == cy1L;
  if (topL) drawRun(cx0L, cx1L, cy0L, fillA);
  if (bottomL) drawRun(cx0L, cx1L, cy1L, fillA);
  // The rows already painted as top and bottom are left out, corners included. For a height of 1
  // both are the same row and the loop has nothing to do.
  const int64 fromL = topL ? cy0L + 1 : cy0L;
  const int64 toL = bottomL ? cy1L - 1 : cy1L;
  for (int64 y = fromL; y <= toL; ++y) {
    if (xMinA == cx0L) drawingStorePixel(*this, cx0L, y, fillA);
    if (x1L == cx1L) drawingStorePixel(*this, cx1L, y, fillA);
  }
}

void egr_Bitmap::fillRect(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA) {
  if (!drawable("void egr_Bitmap::fillRect( int32 xMinA, int32 yMinA, int32 widthA, int32 "
                "heightA, uint32 fillA )")) {
    return;
  }
  // The bounds are half open: x = -2 with width 5 and a clip minimum of 0 fills columns 0 to 2. A
  // negative width or height leaves the loops empty.
  const int64 y0L = std::max<int64>(yMinA, clipYMinE);
  const int64 y1L = std::min<int64>(static_cast<int64>(yMinA) + heightA, clipYMaxE);
  const int64 x0L = std::max<int64>(xMinA, clipXMinE);
  const int64 x1L = std::min<int64>(static_cast<int64>(xMinA) + widthA, clipXMaxE);
  for (int64 y = y0L; y < y1L; ++y) {
    for (int64 x = x0L; x < x1L; ++x) drawingStorePixel(*this, x, y, fillA);
  }
}

void egr_Bitmap::drawOval(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA) {
  if (!drawable("void egr_Bitmap::drawOval( int32 xMinA, int32 yMinA, int32 widthA, int32 "
                "heightA, uint32 fillA )")) {
    return;
  }
  drawOvalRows(xMinA, yMinA, widthA, heightA, fillA, false);
}

void egr_Bitmap::fillOval(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, uint32 fillA) {
  if (!drawable("void egr_Bitmap::fillOval( int32 xMinA, int32 yMinA, int32 widthA, int32 "
                "heightA, uint32 fillA )")) {
    return;
  }
  drawOvalRows(xMinA, yMinA, widthA, heightA, fillA, true);
}

// Walks the upper half from the top edge to the middle and mirrors each row to the lower half. The
// outline consists of two short runs per row, the area of one run between them. For 4 × 4 the
// outline rows are columns 1 to 2, then 0 and 3, again 0 and 3, then 1 to 2.
void egr_Bitmap::drawOvalRows(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA,
                              uint32 fillA, bool fillAreaA) {
  const float rxL = static_cast<float>(widthA) * 0.5f;
  const float ryL = static_cast<float>(heightA) * 0.5f;
  if (!(ryL > 0)) return;
  const int64 x1L = static_cast<int64>(xMinA) + widthA - 1;
  const int64 y1L = static_cast<int64>(yMinA) + heightA - 1;
  const int64 nL = static_cast<int64>(std::ceil(ryL));
  // The inset o(k) at the lower edge of row k of the upper half.
  auto insetL = [&](int64 kA) -> int64 {
    // Above the first row the inset is half the width, so the outline's top row reaches to the
    // middle and closes the curve.
    if (kA < 0) return static_cast<int64>(std::nearbyint(rxL));
    // The distance of the row's lower edge from the centre in units of the half height, negative
    // above it. The clamp to 0 in the next line keeps rounding errors from giving the root a
    // negative argument.
    const float tL = (static_cast<float>(kA) + 1.0f - ryL) / ryL;
    return static_cast<int64>(std::nearbyint((1.0f - std::sqrt(std::max(0.0f, 1.0f - tL * tL))) * rxL));
  };
  auto rowL = [&](int64 kA, int64 yA) {
    const int64 oL = insetL(kA);
    const int64 prevL = insetL(kA - 1);
    // A row starts one pixel inside its own inset, or at the previous row's inset if that is
    // smaller, so neighbouring rows of the outline join without a gap. In the 4 × 4 case the
    // insets are 2, 0, 0: row 0 starts at min(1, 2) = 1 and row 1 at min(1, 0) = 0.
    const int64 mL = std::min(oL + 1, prevL);
    if (fillAreaA) {
      drawRun(xMinA + mL, x1L - mL, yA, fillA);
    } else {
      drawRun(xMinA + mL, xMinA + prevL, yA, fillA);
      drawRun(x1L - prevL, x1L - mL, yA, fillA);
    }
  };
  // Only the rows of k whose row or mirror meets the clip rows.
  const int64 upperFromL = std::max<int64>(0, static_cast<int64>(clipYMinE) - yMinA);
  const int64 upperToL = std::min<int64>(nL - 1, static_cast<int64>(clipYMaxE) - 1 - yMinA);
  const int64 lowerFromL = std::max<int64>(0, y1L - (clipYMaxE - 1));
  const int64 lowerToL = std::min<int64>(nL - 1, y1L - clipYMinE);
  // For an odd height both loops reach the middle row, which just stores the same fill twice.
  for (int64 k = upperFromL; k <= upperToL; ++k) rowL(k, yMinA + k);
  for (int64 k = lowerFromL; k <= lowerToL; ++k) rowL(k, y1L - k);
  // True for even heights. The row below the middle is then drawn once more, with the inset one
  // step past the centre, so that the lower half starts out symmetrically.
  if (static_cast<float>(nL) == ryL) {
    const int64 yL = static_cast<int64>(yMinA) + nL;
    const int64 lastL = insetL(nL - 1);
    const int64 extraL = insetL(nL);
    if (fillAreaA) {
      drawRun(xMinA + lastL, x1L - lastL, yL, fillA);
    } else {
      drawRun(xMinA + lastL, xMinA + extraL, yL, fillA);
      drawRun(x1L - extraL, x1L - lastL, yL, fillA);
    }
  }
}

void egr_Bitmap::move(int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, int32 deltaXA,
                      int32 deltaYA) {
  // Rows are moved as whole bytes, which cannot shift single mask bits.
  if (bitsPerPixelE % 8 != 0) {
    ebs_printf("void egr_Bitmap::move( int32 xMinA, int32 yMinA, int32 widthA, int32 heightA, "
               "int32 deltaXA, int32 deltaYA ): moving on %i bit bitmaps not supported\n",
               bitsPerPixelE);
    return;
  }
  int64 sx0L = std::max<int64>(xMinA, clipXMinE);
  int64 sx1L = std::min<int64>(static_cast<int64>(xMinA) + widthA, clipXMaxE);
  int64 sy0L = std::max<int64>(yMinA, clipYMinE);
  int64 sy1L = std::min<int64>(static_cast<int64>(yMinA) + heightA, clipYMaxE);
  // The limits of the destination are expressed in source coordinates: with a clip maximum of 10
  // and a delta of 3, source columns end before 7. Source and destination thus both stay inside
  // the clip rectangle.
  sx0L = std::max<int64>(sx0L, static_cast<int64>(clipXMinE) - deltaXA);
  sx1L = std::min<int64>(sx1L, static_cast<int64>(clipXMaxE) - deltaXA);
  sy0L = std::max<int64>(sy0L, static_cast<int64>(clipYMinE) - deltaYA);
  sy1L = std::min<int64>(sy1L, static_cast<int64>(clipYMaxE) - deltaYA);
  if (sx1L <= sx0L || sy1L <= sy0L || (deltaXA == 0 && deltaYA == 0)) return;
  const int64 pixelL = bitsPerPixelE / 8;
  const size_t bytesL = static_cast<size_t>((sx1L - sx0L) * pixelL);
  auto copyRowL = [&](int64 yA) {
    // memmove, because source and destination overlap in the same row when the block moves
    // sideways by less than its width.
    std::memmove(row(static_cast<int32>(yA + deltaYA)) + (sx0L + deltaXA) * pixelL,
                 row(static_cast<int32>(yA)) + sx0L * pixelL, bytesL);
  };
  // Moving down starts with the last row, moving up with the first, so a source row is read before
  // it is overwritten. Pixels the block leaves behind keep their old values.
  if (deltaYA > 0) {
    for (int64 y = sy1L - 1; y >= sy0L; --y) copyRowL(y);
  } else {
    for (int64 y = sy0L; y < sy1L; ++y) copyRowL(y);
  }
}

void egr_Bitmap::copyStretched(int32 dstXA, int32 dstYA, int32 dstWidthA, int32 dstHeightA,
                               const egr_Bitmap& srcA, int32 srcXA, int32 srcYA,
                               int32 srcWidthA, int32 srcHeightA) {
  // Reading from the bitmap being written would pick up pixels already scaled, so a copy serves as
  // source. The nested call sees a different object and does not repeat this.
  if (&srcA == this) {
    const egr_Bitmap copyL(srcA);
    copyStretched(dstXA, dstYA, dstWidthA, dstHeightA, copyL, srcXA, srcYA, srcWidthA,
                  srcHeightA);
    return;
  }
  // An egr_LONG_ARGB copy of equal size keeps its alpha here, while a scaled one goes through
  // drawingConvert and comes out opaque. Masks take the long way, since drawingCopyRows counts
  // whole bytes.
  if (srcWidthA == dstWidthA && srcHeightA == dstHeightA && srcA.pixelTypeE == pixelTypeE &&
      pixelTypeE != egr_BIT_MASK) {
    drawingCopyRows(*this, dstXA, dstYA, dstWidthA, dstHeightA, srcA, srcXA, srcYA);
    return;
  }
  const drawingRegions regionsL = drawingCut(*this, dstXA, dstYA, dstWidthA, dstHeightA, srcA,
                                             srcXA, srcYA, srcWidthA, srcHeightA);
  if (regionsL.empty()) return;
  const double scaleXL = static_cast<double>(regionsL.srcWidthE) / static_cast<double>(regionsL.dstWidthE);
  const double scaleYL = static_cast<double>(regionsL.srcHeightE) / static_cast<double>(regionsL.dstHeightE);
  // The source column of every destination column (-1: a pixel outside
  // one of the bitmaps), the same for every row.
  std::vector<int64> columnsL(static_cast<size_t>(regionsL.dstWidthE), -1);
  // Subtracting a little under one half before rounding acts as rounding down, with a small
  // tolerance for accumulated error. Two columns stretched to four have scale 0.5: the positions
  // 0, 0.5, 1 and 1.5 give source columns 0, 0, 1, 1.
  double accXL = 0;
  for (int64 j = 0; j < regionsL.dstWidthE; ++j, accXL += scaleXL) {
    const float accFL = static_cast<float>(accXL);
    const int64 sourceColumnL =
        srcXA + static_cast<int64>(std::nearbyint(static_cast<double>(accFL) - 0.49999));
    const int64 dstColumnL = dstXA + j;
    if (dstColumnL >= 0 && dstColumnL < widthE && sourceColumnL >= 0 &&
        sourceColumnL < srcA.widthE) {
      columnsL[static_cast<size_t>(j)] = sourceColumnL;
    }
  }
  // Grey to grey needs no conversion, so whole rows can be copied by table lookup without a switch
  // per pixel.
  const bool bytesL = srcA.pixelTypeE == egr_BYTE_GRAY && pixelTypeE == egr_BYTE_GRAY;
  double accYL = 0;
  for (int64 i = 0; i < regionsL.dstHeightE; ++i, accYL += scaleYL) {
    // Rows simply truncate the accumulated position, without the tolerance used for columns.
    const int64 sourceRowL = srcYA + static_cast<int64>(accYL);
    const int64 dstRowL = dstYA + i;
    if (dstRowL < 0 || dstRowL >= heightE || sourceRowL < 0 || sourceRowL >= srcA.heightE) {
      continue;
    }
    if (bytesL) {
      const uint8* fromL = srcA.row(static_cast<int32>(sourceRowL));
      uint8* toL = row(static_cast<int32>(dstRowL)) + dstXA;
      for (int64 j = 0; j < regionsL.dstWidthE; ++j) {
        const int64 columnL = columnsL[static_cast<size_t>(j)];
        if (columnL >= 0) toL[j] = fromL[columnL];
      }
      continue;
    }
    for (int64 j = 0; j < regionsL.dstWidthE; ++j) {
      const int64 columnL = columnsL[static_cast<size_t>(j)];
      if (columnL < 0) continue;
      // An unsupported pair of types throws from here, thus only once a pixel inside both bitmaps
      // is reached.
      drawingStorePixel(*this, dstXA + j, dstRowL,
                        drawingConvert(srcA.pixelTypeE, pixelTypeE,
                                       drawingRawPixel(srcA, columnL, sourceRowL)));
    }
  }
}

// Grey has a path of its own that maps first and last pixels onto each other; other depths share
// the general loop at the end. Both work on a source already converted to this bitmap's type.
void egr_Bitmap::copyInterpolated(int32 dstXA, int32 dstYA, int32 dstWidthA, int32 dstHeightA,
                                  const egr_Bitmap& srcA, int32 srcXA, int32 srcYA,
                                  int32 srcWidthA, int32 srcHeightA) {
  if (&srcA == this) {
    const egr_Bitmap copyL(srcA);
    copyInterpolated(dstXA, dstYA, dstWidthA, dstHeightA, copyL, srcXA, srcYA, srcWidthA,
                     srcHeightA);
    return;
  }
  // The direct copy requires the destination corner (0, 0) as well; elsewhere an equal-size copy
  // runs through the interpolation.
  if (srcWidthA == dstWidthA && srcHeightA == dstHeightA && srcA.pixelTypeE == pixelTypeE &&
      pixelTypeE != egr_BIT_MASK && dstXA == 0 && dstYA == 0) {
    drawingCopyRows(*this, 0, 0, dstWidthA, dstHeightA, srcA, srcXA, srcYA);
    return;
  }
  const drawingRegions regionsL = drawingCut(*this, dstXA, dstYA, dstWidthA, dstHeightA, srcA,
                                             srcXA, srcYA, srcWidthA, srcHeightA);
  if (regionsL.empty()) return;
  egr_Bitmap convertedL;
  const egr_Bitmap* sourceL = &srcA;
  if (srcA.pixelTypeE != pixelTypeE) {
    // The whole source is converted before anything is stored, so a refused conversion leaves this
    // bitmap untouched. The alpha flag is set for egr_LONG_ARGB to a mask, which import() refuses
    // without it.
    convertedL.import(srcA, pixelTypeE, alignExpE,
                      srcA.pixelTypeE == egr_LONG_ARGB && pixelTypeE == egr_BIT_MASK);
    sourceL = &convertedL;
  }
  const int64 sw = regionsL.srcWidthE;
  const int64 sh = regionsL.srcHeightE;
  const int64 dw = regionsL.dstWidthE;
  const int64 dh = regionsL.dstHeightE;
  auto pixelL = [&](int64 xA, int64 yA) {
    return drawingRegionPixel(*sourceL, srcXA, srcYA, sw, sh, xA, yA);
  };
  auto storeL = [&](int64 jA, int64 iA, uint32 valueA) {
    if (drawingInside(*this, dstXA + jA, dstYA + iA)) {
      drawingStorePixel(*this, dstXA + jA, dstYA + iA, valueA);
    }
  };
  if (pixelTypeE == egr_SHORT_555_RGB) return;
  if (pixelTypeE == egr_BYTE_GRAY) {
    // Dividing by dw - 1 makes both ends meet: 3 columns to 5 have scale 0.5 and positions 0, 0.5,
    // 1, 1.5, 2. A single destination column or row uses 0, avoiding a division by zero.
    const float scaleXL = dw > 1 ? static_cast<float>(sw - 1) / static_cast<float>(dw - 1) : 0.0f;
    const float scaleYL = dh > 1 ? static_cast<float>(sh - 1) / static_cast<float>(dh - 1) : 0.0f;
    // The source columns (within the region and the bitmap) and fractions
    // of every destination column; the last one's nearest column.
    std::vector<int64> leftL(static_cast<size_t>(dw));
    std::vector<int64> rightL(static_cast<size_t>(dw));
    std::vector<float> fractionL(static_cast<size_t>(dw));
    auto sourceColumnL = [&](int64 xA) {
      return std::clamp<int64>(srcXA + std::clamp<int64>(xA, 0, sw - 1), 0, sourceL->widthE - 1);
    };
    float xL = 0;
    int64 nearestL = 0;
    for (int64 j = 0; j < dw; ++j, xL += scaleXL) {
      // Accumulated float error may carry the position past the end, so the column is held at the
      // last one. Its right neighbour is clamped in the same way and then repeats the edge pixel.
      const int64 columnL = std::min<int64>(static_cast<int64>(xL), sw - 1);
      leftL[static_cast<size_t>(j)] = sourceColumnL(columnL);
      rightL[static_cast<size_t>(j)] = sourceColumnL(columnL + 1);
      fractionL[static_cast<size_t>(j)] = xL - static_cast<float>(columnL);
      if (j == dw - 1) nearestL = sourceColumnL(static_cast<int64>(std::nearbyint(xL)));
    }
    const int64 lastColumnL = sourceColumnL(sw - 1);
    // Clamps rows as sourceColumnL does columns, so asking for the row after the last returns the
    // last.
    auto sourceRowL = [&](int64 yA) {
      return sourceL->row(static_cast<int32>(
          std::clamp<int64>(srcYA + std::clamp<int64>(yA, 0, sh - 1), 0, sourceL->heightE - 1)));
    };
    auto greyL = [](float valueA) {
      // Limits the value before conversion, since a float outside the target range must not be
      // converted; fractions are truncated.
      return valueA <= 0 ? uint32{0} : valueA >= 255 ? uint32{255} : static_cast<uint32>(valueA);
    };
    float yL = 0;
    for (int64 i = 0; i < dh; ++i, yL += scaleYL) {
      const int64 dstRowL = dstYA + i;
      if (dstRowL < 0 || dstRowL >= heightE) continue;
      const bool lastRowL = i == dh - 1;
      // The last destination row is tied to the last source row, whatever the accumulated position
      // says, and is not mixed with a row below.
      const int64 rowL = lastRowL ? sh - 1 : std::min<int64>(static_cast<int64>(yL), sh - 1);
      const float fyL = yL - static_cast<float>(static_cast<int64>(yL));
      const uint8* upperRowL = sourceRowL(rowL);
      const uint8* lowerRowL = sourceRowL(rowL + 1);
      uint8* toL = row(static_cast<int32>(dstRowL));
      for (int64 j = 0; j < dw; ++j) {
        const int64 dstColumnL = dstXA + j;
        if (dstColumnL < 0 || dstColumnL >= widthE) continue;
        const size_t cL = static_cast<size_t>(j);
        const float fxL = fractionL[cL];
        float valueL;
        // The last column is tied to the source's last column and mixed vertically alone; in the
        // corner the nearest pixel is taken unmixed.
        if (j == dw - 1) {
          valueL = lastRowL ? static_cast<float>(upperRowL[nearestL])
                            : static_cast<float>(upperRowL[lastColumnL]) * (1 - fyL) +
                                  static_cast<float>(lowerRowL[lastColumnL]) * fyL;
        } else {
          const float upperL = static_cast<float>(upperRowL[leftL[cL]]) * (1 - fxL) +
                               static_cast<float>(upperRowL[rightL[cL]]) * fxL;
          if (lastRowL) {
            valueL = upperL;
          } else {
            const float lowerL = static_cast<float>(lowerRowL[leftL[cL]]) * (1 - fxL) +
                                 static_cast<float>(lowerRowL[rightL[cL]]) * fxL;
            // With upper pixels 10 and 20, lower pixels 30 and 40 and both fractions 0.5, the rows
            // give 15 and 35 and the result is 25.
            valueL = upperL * (1 - fyL) + lowerL * fyL;
          }
        }
        toL[dstColumnL] = static_cast<uint8>(greyL(valueL));
      }
    }
    return;
  }
  // Divides by dw, not dw - 1 as for grey: 3 columns to 4 give positions 0, 0.5, 1, 1.5, so the
  // last source column is not reached exactly but enters as a right neighbour.
  const float scaleXL = static_cast<float>(sw - 1) / static_cast<float>(dw);
  const float scaleYL = static_cast<float>(sh - 1) / static_cast<float>(dh);
  float yL = 0;
  for (int64 i = 0; i < dh; ++i, yL += scaleYL) {
    const int64 rowL = static_cast<int64>(yL);
    const float fyL = yL - static_cast<float>(rowL);
    float xL = 0;
    for (int64 j = 0; j < dw; ++j, xL += scaleXL) {
      // Rounds down with a tolerance, so a position that float error left just under a whole
      // number counts as that number. The fraction may then be slightly negative.
      const int64 xiL = static_cast<int64>(std::nearbyint(xL - 0.49999f));
      const float fxL = xL - static_cast<float>(xiL);
      // Bits cannot be blended, so a mask takes the one pixel at the rounded-down position.
      if (pixelTypeE == egr_BIT_MASK) {
        storeL(j, i, pixelL(xiL, rowL));
        continue;
      }
      const uint32 aL = pixelL(xiL, rowL);
      const uint32 bL = pixelL(xiL + 1, rowL);
      const uint32 cL = pixelL(xiL, rowL + 1);
      const uint32 dL = pixelL(xiL + 1, rowL + 1);
      uint32 valueL = 0;
      // (shift, bits) of the channels: 565 rounds, RGB and ARGB truncate.
      const bool shortL = pixelTypeE == egr_SHORT_565_RGB;
      // Lowest channel first: in 565, blue has bits 0 to 4, green 5 to 10 and red 11 to 15.
      const int32 channelsL[4][2] = {{0, shortL ? 5 : 8},
                                     {shortL ? 5 : 8, shortL ? 6 : 8},
                                     {shortL ? 11 : 16, shortL ? 5 : 8},
                                     {24, 8}};
      // Alpha is blended like a colour for egr_LONG_ARGB; for egr_LONG_RGB the top byte of the
      // result stays 0.
      const int32 countL = pixelTypeE == egr_LONG_ARGB ? 4 : 3;
      for (int32 c = 0; c < countL; ++c) {
        const int32 shiftL = channelsL[c][0];
        const int32 bitsL = channelsL[c][1];
        const uint32 channelL = drawingBlend(
            drawingChannel(aL, shiftL, bitsL), drawingChannel(bL, shiftL, bitsL),
            drawingChannel(cL, shiftL, bitsL), drawingChannel(dL, shiftL, bitsL), fxL, fyL, shortL);
        // The cap keeps a value above the channel's maximum from spilling into the next channel.
        valueL |= std::min(channelL, (1u << bitsL) - 1u) << shiftL;
      }
      storeL(j, i, valueL);
    }
  }
}
