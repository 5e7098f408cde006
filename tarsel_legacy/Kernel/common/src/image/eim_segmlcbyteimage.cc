/*
 * Keeps a colour picture as a full-size luminance plane and a chroma plane that may be coarser by
 * a power of two in both directions. The planes are tied together by log2SizeRatioE and the two uv
 * offsets: the chroma size has to be the luminance size plus offset, divided by the ratio and
 * rounded up. Section copies keep that coarse grid, while placed copies and rescaling first bring
 * the chroma to ratio 0, where one coordinate serves both planes. Code that changes the ratio or
 * the offsets must do so before it calls size(), uvWidthFor() or uvHeightFor(), because these read
 * them.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"

#include <algorithm>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"

namespace {

// Streams from version 101 on carry the ratio and the offsets. For older ones read() derives the
// ratio from the plane sizes.
constexpr int32 segmVersion = 101;
constexpr const char* segmReadSignature =
    "esm_InStream& eim_SegmLCByteImage::read( esm_InStream& inA )";
constexpr const char* segmPlacedCopySignature =
    "copy( int32, int32, const eim_Image&, const ets_IntRect&, const eim_YuvSampleType& ): ";
// Ratios beyond this would shift sizes past 32 bits.
constexpr int32 segmMaxRatio = 30;
// 128 is the zero point of both chroma channels, so a pixel with this value is grey. Pixels that
// come from byte images get it.
constexpr eim_UVByte segmNeutral{128, 128};

// The channels of a plane's element: one for luminance, u and v for chroma.
template <class Element>
constexpr int32 segmChannels = std::is_same_v<Element, uint8> ? 1 : 2;
// These overloads let one template serve both plane types. A luminance element has a single
// channel, so its channel argument is ignored.
int32 segmGet(const uint8& elementA, int32) { return elementA; }
int32 segmGet(const eim_UVByte& elementA, int32 channelA) {
  return channelA == 0 ? elementA.uE : elementA.vE;
}
// The value is cut to a byte without clamping, so callers have to pass 0 to 255. Averages of bytes
// stay in that range by themselves; the bilinear step clamps first.
void segmSet(uint8& elementA, int32, int32 valueA) { elementA = static_cast<uint8>(valueA); }
void segmSet(eim_UVByte& elementA, int32 channelA, int32 valueA) {
  (channelA == 0 ? elementA.uE : elementA.vE) = static_cast<uint8>(valueA);
}

// An element whose every channel is valueA(channel).
template <class Element, class Value>
Element segmMake(Value valueA) {
  Element elementL{};
  for (int32 c = 0; c < segmChannels<Element>; ++c) segmSet(elementL, c, valueA(c));
  return elementL;
}

// Type 2 halving of one line of |countA| samples (stride |stepA|) into
// ceil(count / 2) samples (stride |toStepA|).
template <class Element>
void segmHalveOddLine(const Element* fromA, int64 stepA, int32 countA, Element* toA,
                      int64 toStepA) {
  // Output sample x sits on source position 2x + 1 and weighs it and its neighbours 1 : 2 : 1.
  // Five samples give three: around positions 1 and 3, and the last one by the end rule below.
  const int32 outL = (countA + 1) / 2;
  for (int32 x = 0; x < outL; ++x) {
    toA[x * toStepA] = segmMake<Element>([&](int32 c) {
      auto p = [&](int64 iA) { return segmGet(fromA[iA * stepA], c); };
      if (2 * x + 2 < countA) return (p(2 * x) + 2 * p(2 * x + 1) + p(2 * x + 2)) >> 2;
      // With an odd count the last output has no source sample at its own position, so it takes
      // the final sample as it is. This also covers a line of one sample.
      if ((countA & 1) != 0) return p(countA - 1);
      // With an even count the right neighbour is absent, and its share is split between the last
      // two samples, about 3 : 5. For 10 and 20 that is (10 + 40 + 10 + 5) >> 2 = 16.
      return (p(countA - 2) + 2 * p(countA - 1) + (p(countA - 1) >> 1) + (p(countA - 2) >> 1)) >> 2;
    });
  }
}

// Type 2 doubling of one line of |countA| samples into 2 × count.
template <class Element>
void segmDoubleOddLine(const Element* fromA, int64 stepA, int32 countA, Element* toA,
                       int64 toStepA) {
  // Source samples go unchanged to the odd positions, and the even ones get the average of both
  // sides, rounded down. The first position has no left side and repeats sample 0: 10, 20 becomes
  // 10, 10, 15, 20.
  for (int32 k = 0; k < countA; ++k) {
    toA[(2 * k + 1) * toStepA] = fromA[k * stepA];
    toA[2 * k * toStepA] =
        k == 0 ? fromA[0] : segmMake<Element>([&](int32 c) {
          return (segmGet(fromA[(k - 1) * stepA], c) + segmGet(fromA[k * stepA], c)) >> 1;
        });
  }
}

// Halves a plane in both directions, with odd sizes rounded up: 5 x 3 becomes 3 x 2. The message
// texts are parameters because the luminance and chroma overloads report their own signatures.
// Both refusals come before the destination is resized, so it is unchanged after them.
template <class Element>
void segmHalve(const eim_TmplArrImage<Element>& srcA, eim_TmplArrImage<Element>& dstA,
               int32 typeA, const char* identicalA, const char* undefinedA) {
  const int32 wL = srcA.widthE;
  const int32 hL = srcA.heightE;
  const int32 halfWL = (wL + 1) / 2;
  const int32 halfHL = (hL + 1) / 2;
  if (typeA == eim_YUV_BLOCK_CENTRE) {
    // This mode reads the source while it writes the result, so the two must not share pixels. The
    // null test keeps two different empty images from counting as the same.
    if (&srcA == &dstA || (srcA.dataE != nullptr && srcA.dataE == dstA.dataE)) {
      throw ert_Error("%s", identicalA);
    }
    dstA.size(halfWL, halfHL);
    for (int32 j = 0; j < halfHL; ++j) {
      const Element* upperL = srcA.dataE + static_cast<int64>(2 * j) * wL;
      const bool pairL = 2 * j + 1 < hL;
      // Without a lower row the pointer stays on the upper one, which keeps it inside the image;
      // the averages below read it just when pairL holds.
      const Element* lowerL = pairL ? upperL + wL : upperL;
      Element* toL = dstA.dataE + static_cast<int64>(j) * halfWL;
      for (int32 i = 0; i < halfWL; ++i) {
        const int32 xL = 2 * i;
        const bool widthPairL = xL + 1 < wL;
        toL[i] = segmMake<Element>([&](int32 c) {
          // A full block is the mean of four, rounded down: 1, 2, 3, 4 gives 10 >> 2 = 2. At an
          // odd right or bottom edge the mean is over two pixels, and in the corner the pixel is
          // taken alone.
          if (widthPairL && pairL) {
            return (segmGet(upperL[xL], c) + segmGet(upperL[xL + 1], c) + segmGet(lowerL[xL], c) +
                    segmGet(lowerL[xL + 1], c)) >> 2;
          }
          if (widthPairL) return (segmGet(upperL[xL], c) + segmGet(upperL[xL + 1], c)) >> 1;
          if (pairL) return (segmGet(upperL[xL], c) + segmGet(lowerL[xL], c)) >> 1;
          return segmGet(upperL[xL], c);
        });
      }
    }
    return;
  }
  if (typeA != eim_YUV_ODD_POSITIONS) throw ert_Error("%s", undefinedA);
  // Rows first into a temporary, then its columns; the source may be the
  // destination.
  ert_TmplArr<Element> rowsL;
  // The product is formed in 64 bits. It is no larger than the source's own pixel count, so it
  // fits int32 whenever that count does.
  rowsL.size(static_cast<int32>(static_cast<int64>(halfWL) * hL));
  for (int32 y = 0; y < hL; ++y) {
    segmHalveOddLine(srcA.dataE + static_cast<int64>(y) * wL, 1, wL,
                     rowsL.dataE + static_cast<int64>(y) * halfWL, 1);
  }
  // The source is not read after this point, which is why the destination may be resized even if
  // both are one image. The sizes were copied to locals at the start for the same reason.
  dstA.size(halfWL, halfHL);
  for (int32 x = 0; x < halfWL; ++x) {
    segmHalveOddLine(rowsL.dataE + x, halfWL, hL, dstA.dataE + x, halfWL);
  }
}

// The counterpart of segmHalve for chroma: the result has twice the width and height. Block
// doubling writes directly and needs two separate images, while the other mode goes through a
// temporary.
void segmDouble(const eim_UVByteImage& srcA, eim_UVByteImage& dstA, int32 typeA) {
  const int32 wL = srcA.widthE;
  const int32 hL = srcA.heightE;
  if (typeA == eim_YUV_BLOCK_CENTRE) {
    if (&srcA == &dstA || (srcA.dataE != nullptr && srcA.dataE == dstA.dataE)) {
      throw ert_Error(
          "eim_SegmLCByteImage::upsampleBy2( const eim_UVByteImage&, eim_UVByteImage&, const "
          "eim_YuvSampleType& ): dst and src image are identical");
    }
    dstA.size(2 * wL, 2 * hL);
    for (int32 y = 0; y < 2 * hL; ++y) {
      const eim_UVByte* fromL = srcA.row(y / 2);
      eim_UVByte* toL = dstA.row(y);
      // Integer division repeats each source pixel over a 2 x 2 block of the result.
      for (int32 x = 0; x < 2 * wL; ++x) toL[x] = fromL[x / 2];
    }
    return;
  }
  if (typeA != eim_YUV_ODD_POSITIONS) {
    throw ert_Error(
        "eim_SegmLCByteImage::upsampleBy2( const eim_UVByteImage&, eim_UVByteImage&, const "
        "eim_YuvSampleType& ): undefined UV sample type");
  }
  // Columns first into a temporary, then its rows.
  ert_TmplArr<eim_UVByte> columnsL;
  columnsL.size(static_cast<int32>(static_cast<int64>(wL) * 2 * hL));
  for (int32 x = 0; x < wL; ++x) segmDoubleOddLine(srcA.dataE + x, wL, hL, columnsL.dataE + x, wL);
  dstA.size(2 * wL, 2 * hL);
  for (int32 y = 0; y < 2 * hL; ++y) {
    segmDoubleOddLine(columnsL.dataE + static_cast<int64>(y) * wL, 1, wL, dstA.row(y), 1);
  }
}

// Whether |imageA| has |typeA| as a chroma sample type.
bool segmDefinedType(int32 typeA) {
  return typeA == eim_YUV_BLOCK_CENTRE || typeA == eim_YUV_ODD_POSITIONS;
}

// Divides by 2^shiftA and rounds up: 5 by 2 gives (5 + 1) >> 1 = 3, and 0 stays 0. The sum is
// formed in 64 bits because an int32 size plus a shift of up to 30 bits could overflow.
int64 segmCeilShift(int64 valueA, int32 shiftA) {
  return (valueA + (INT64_C(1) << shiftA) - 1) >> shiftA;
}

}  // namespace

const ebs_ClassId& eim_SegmLCByteImage::staticClassId() { return eim_classIdArr[0x15]; }

eim_SegmLCByteImage::eim_SegmLCByteImage()
    : uvImageE(ert_TmplRefPtr<eim_UVByteImage>::adopt(new eim_UVByteImage)) {}

// The new image gets a chroma plane of its own before the assignment, which writes into existing
// planes and would otherwise have no target.
eim_SegmLCByteImage::eim_SegmLCByteImage(const eim_SegmLCByteImage& imageA)
    : ert_RefCounted(),
      eim_Image(),
      uvImageE(ert_TmplRefPtr<eim_UVByteImage>::adopt(new eim_UVByteImage)) {
  *this = imageA;
}

eim_SegmLCByteImage::eim_SegmLCByteImage(const eim_Image& imageA) : eim_SegmLCByteImage() {
  *this = imageA;
}

// The offset counts luminance columns between the start of the first chroma column and luminance
// column 0. At ratio 1, offset 1 and width 4 this gives ceil(5 / 2) = 3 chroma columns, since the
// first and the last are each half used.
int32 eim_SegmLCByteImage::uvWidthFor(int32 widthA) const {
  return static_cast<int32>(segmCeilShift(static_cast<int64>(widthA) + uvOffsetXE, log2SizeRatioE));
}

int32 eim_SegmLCByteImage::uvHeightFor(int32 heightA) const {
  return static_cast<int32>(segmCeilShift(static_cast<int64>(heightA) + uvOffsetYE, log2SizeRatioE));
}

// The scratch image through which rescale(), sampleWidthDown() and sampleHeightDown() pass on
// their intermediate result. Its content is overwritten by the next rescaling.
eim_SegmLCByteImage& eim_SegmLCByteImage::work() {
  return eim_workImage<eim_SegmLCByteImage>(workImageE);
}

// The chroma size follows from the current ratio and offsets, so a caller that wants other ones
// has to set them first.
void eim_SegmLCByteImage::size(int32 widthA, int32 heightA) {
  yImageE->size(widthA, heightA);
  uvImageE->size(uvWidthFor(widthA), uvHeightFor(heightA));
}

void eim_SegmLCByteImage::exactSize(bool exactSizeA) {
  yImageE->exactSize(exactSizeA);
  uvImageE->exactSize(exactSizeA);
}

bool eim_SegmLCByteImage::ownData() const {
  throw ert_NotImplementedError(
      "bool eim_SegmLCByteImage::ownData() const: not implemented, use yOwnData() or "
      "uvOwnData() instead");
}

int32 eim_SegmLCByteImage::allocatedSize() const {
  throw ert_NotImplementedError(
      "int32 eim_SegmLCByteImage::allocatedSize() const: not implemented, doesn't make much "
      "sense here");
}

// Installs new plane objects instead of emptying the present ones, so planes handed in through
// imagePtr() keep their pixels for other holders. The ratio stays; with the offsets at 0 it agrees
// with two empty planes.
void eim_SegmLCByteImage::free() {
  yImageE = eim_ByteImagePtr();
  uvImageE = ert_TmplRefPtr<eim_UVByteImage>::adopt(new eim_UVByteImage);
  uvOffsetXE = 0;
  uvOffsetYE = 0;
}

// Assigns through the plane pointers and not the pointers themselves, so the two images do not
// come to share planes. A plane object adopted by imagePtr() is therefore overwritten for its
// other holders as well.
eim_SegmLCByteImage& eim_SegmLCByteImage::operator=(const eim_SegmLCByteImage& imageA) {
  if (&imageA == this) return *this;
  *yImageE = *imageA.yImageE;
  *uvImageE = *imageA.uvImageE;
  log2SizeRatioE = imageA.log2SizeRatioE;
  uvOffsetXE = imageA.uvOffsetXE;
  uvOffsetYE = imageA.uvOffsetYE;
  return *this;
}

eim_Image& eim_SegmLCByteImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  if (const auto* segmL = dynamic_cast<const eim_SegmLCByteImage*>(&imageA)) {
    return *this = *segmL;
  }
  const auto* byteL = imageA.isA(eim_ByteImage::staticClassId())
                          ? dynamic_cast<const eim_ByteImage*>(&imageA)
                          : nullptr;
  const auto* rgbL = imageA.isA(eim_RGBByteImage::staticClassId())
                         ? dynamic_cast<const eim_RGBByteImage*>(&imageA)
                         : nullptr;
  // An unsupported type is refused before the ratio, the offsets or a plane has changed.
  if (byteL == nullptr && rgbL == nullptr) {
    throw ert_Error(
        "eim_Image& eim_SegmLCByteImage::operator=( const eim_Image& imageA ): attempt to copy "
        "an unhandled type '%s'",
        imageA.classId().nameE);
  }
  // Has to come before size(): with ratio and offsets at 0 the chroma plane gets the full size,
  // and the loop below can use one index for the source and both planes.
  log2SizeRatioE = uvOffsetXE = uvOffsetYE = 0;
  size(imageA.width(), imageA.height());
  if (byteL != nullptr) {
    *yImageE = *byteL;
    uvImageE->fill(segmNeutral);
    return *this;
  }
  // Byte stores may alias the images' fields: the loop keeps its own.
  const ebs_RGBByte* fromL = rgbL->dataE;
  uint8* toYL = yImageE->dataE;
  eim_UVByte* toUvL = uvImageE->dataE;
  const int32 countL = rgbL->sizeE;
  for (int32 i = 0; i < countL; ++i) {
    const ebs_RGBByte pL = fromL[i];
    qsd_rgbToYuv(pL.rE, pL.gE, pL.bE, toYL[i], toUvL[i].uE, toUvL[i].vE);
  }
  return *this;
}

// Compares the representation and not the visible colours: the same picture held at two different
// ratios is unequal. The casts select the plane comparison that takes a general image.
bool eim_SegmLCByteImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const auto* segmL = dynamic_cast<const eim_SegmLCByteImage*>(&imageA);
  return segmL != nullptr && segmL->log2SizeRatioE == log2SizeRatioE &&
         segmL->uvOffsetXE == uvOffsetXE && segmL->uvOffsetYE == uvOffsetYE &&
         segmL->yImageE->operator==(static_cast<const eim_Image&>(*yImageE)) &&
         segmL->uvImageE->operator==(static_cast<const eim_Image&>(*uvImageE));
}

void eim_SegmLCByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                                int32 heightA) const {
  // Both forms of paint convert the whole picture to a temporary RGB image on every call, so
  // repeated painting repeats that cost.
  eim_RGBByteImage(*this).paint(graphicsA, xA, yA, widthA, heightA);
}

void eim_SegmLCByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  eim_RGBByteImage(*this).paint(graphicsA, xA, yA);
}

void eim_SegmLCByteImage::mirrorX() {
  yImageE->mirrorX();
  uvImageE->mirrorX();
}

void eim_SegmLCByteImage::mirrorY() {
  yImageE->mirrorY();
  uvImageE->mirrorY();
}

// Finds the smallest ratio at which the chroma plane covers the luminance plane plus offset, so
// the offsets must be right beforehand. A luminance width of 5 over 3 chroma columns gives 1,
// because 3 < 5 but 6 >= 5.
void eim_SegmLCByteImage::determineLog2SizeRatio() {
  const int32 ywL = yImageE->widthE, yhL = yImageE->heightE;
  const int32 uwL = uvImageE->widthE, uhL = uvImageE->heightE;
  // Doubling 0 never covers anything, so a chroma plane without columns or rows is refused when
  // the luminance plane has some.
  if ((ywL != 0 && uwL <= 0) || (yhL != 0 && uhL <= 0)) {
    throw ert_Error(
        "void eim_SegmLCByteImage::determineLog2SizeRatio(): Y image size %dx%d / UV image size "
        "%dx%d is inconsistent",
        ywL, yhL, uwL, uhL);
  }
  auto doublingsL = [](int64 chromaA, int64 neededA) {
    int32 kL = 0;
    while (kL < segmMaxRatio && (chromaA << kL) < neededA) ++kL;
    return kL;
  };
  // Both directions share one ratio, so the one that needs more doublings decides.
  log2SizeRatioE = std::max(doublingsL(uwL, static_cast<int64>(ywL) + uvOffsetXE),
                            doublingsL(uhL, static_cast<int64>(yhL) + uvOffsetYE));
}

void eim_SegmLCByteImage::upsampleBy2(const eim_UVByteImage& srcA, eim_UVByteImage& dstA,
                                      eim_YuvSampleType typeA) {
  segmDouble(srcA, dstA, typeA);
}

void eim_SegmLCByteImage::downsampleBy2(const eim_UVByteImage& srcA, eim_UVByteImage& dstA,
                                        eim_YuvSampleType typeA) {
  segmHalve(srcA, dstA, typeA,
            "eim_SegmLCByteImage::downsampleBy2( const eim_UVByteImage&, eim_UVByteImage&, const "
            "eim_YuvSampleType& ): dst and src image are identical",
            "eim_SegmLCByteImage::downsampleBy2( const eim_UVByteImage&, eim_UVByteImage&, const "
            "eim_YuvSampleType& ): undefined UV sample type");
}

void eim_SegmLCByteImage::downsampleBy2(const eim_ByteImage& srcA, eim_ByteImage& dstA,
                                        eim_YuvSampleType typeA) {
  segmHalve(srcA, dstA, typeA,
            "eim_SegmLCByteImage::downsampleBy2( const eim_ByteImage&, eim_ByteImage&, const "
            "eim_YuvSampleType& ): dst and src image are identical",
            "eim_SegmLCByteImage::downsampleBy2( const eim_ByteImage&, eim_ByteImage&, const "
            "eim_YuvSampleType& ): undefined UV sample type");
}

// Resamples the chroma plane to another ratio in steps of two and leaves the luminance alone.
// Going finer may use up part of the offsets; going coarser keeps them, since they are counted in
// luminance pixels from the start of the chroma grid.
void eim_SegmLCByteImage::log2SizeRatio(int32 ratioA, eim_YuvSampleType typeA) {
  static const char* const undefinedL =
      "eim_SegmLCByteImage::log2SizeRatio( int32, const eim_YuvSampleType& ): undefined UV "
      "sample type";
  // With no pixels in one of the planes there is nothing to resample, and the number is just
  // recorded.
  if (yImageE->sizeE == 0 || uvImageE->sizeE == 0) {
    log2SizeRatioE = ratioA;
    return;
  }
  // The planes can be replaced or resized through their accessors, so the present ratio is worked
  // out from their sizes and not taken from the stored field.
  determineLog2SizeRatio();
  if (ratioA < 0) {
    throw ert_Error("eim_SegmLCByteImage::log2SizeRatio( int32 ): log2( size ratio ) must be >= 0");
  }
  if (ratioA > segmMaxRatio) {
    throw ert_RangeError("eim_SegmLCByteImage::log2SizeRatio( int32 ): log2( size ratio ) %d is "
                         "larger than %d",
                         ratioA, segmMaxRatio);
  }
  const int32 curL = log2SizeRatioE;
  if (ratioA == curL) return;
  // A single step names the bad type itself; longer chains fail in their
  // first doubling or halving, which has |typeA|.
  if (!segmDefinedType(typeA) && (ratioA > curL ? ratioA - curL : curL - ratioA) == 1) {
    throw ert_Error("%s", undefinedL);
  }
  // The step types: the first and the last |typeA|, those between type 1.
  auto stepTypeL = [&](int32 stepA, int32 stepsA) {
    return stepA == 0 || stepA == stepsA - 1 ? typeA : eim_YUV_BLOCK_CENTRE;
  };
  eim_UVByteImage& uvL = *uvImageE;
  if (ratioA < curL) {
    const int32 dL = curL - ratioA;
    const int64 expectedWL = static_cast<int64>(uvL.widthE) << dL;
    const int64 expectedHL = static_cast<int64>(uvL.heightE) << dL;
    // The grid is exact if no offset shifts it and no chroma pixel reaches past the edge. A width
    // of 5 over 3 chroma columns at ratio 1 is cut, because 3 * 2 = 6.
    const bool exactL = uvOffsetXE == 0 && uvOffsetYE == 0 &&
                        (static_cast<int64>(uvL.widthE) << curL) == yImageE->widthE &&
                        (static_cast<int64>(uvL.heightE) << curL) == yImageE->heightE;
    // On an exact grid the steps between are block doublings; a shifted or
    // cut grid is doubled with |typeA| every time.
    eim_UVByteImage doubledL = uvL;
    // Each step reads from a copy, since block doubling refuses a source that is also its
    // destination. The member plane stays as it is until all steps and the size check have
    // succeeded.
    for (int32 s = 0; s < dL; ++s) {
      eim_UVByteImage fromL = doubledL;
      segmDouble(fromL, doubledL, exactL ? stepTypeL(s, dL) : static_cast<int32>(typeA));
    }
    if (doubledL.widthE != expectedWL || doubledL.heightE != expectedHL) {
      throw ert_Error(
          "eim_SegmLCByteImage::log2SizeRatio( int32 ): upsampled uv image size %dx%d is "
          "different from %dx%d : something is wrong ",
          doubledL.widthE, doubledL.heightE, static_cast<int32>(expectedWL),
          static_cast<int32>(expectedHL));
    }
    // The old offset splits in two: its high bits are whole columns of the finer grid to skip, its
    // low bits remain as the new offset. Going from ratio 2 to 1 with offset 3, column 3 >> 1 = 1
    // comes first and 3 & 1 = 1 remains.
    const int32 fromXL = uvOffsetXE >> ratioA;
    const int32 fromYL = uvOffsetYE >> ratioA;
    log2SizeRatioE = ratioA;
    if (exactL) {
      // An exact grid has no offsets and nothing to cut off, so the finished pixels can simply
      // change places with the old ones.
      uvL.swapPixels(doubledL);
      return;
    }
    // The masking has to follow the two shifts above, which need the old offsets, and precede the
    // size computation, which needs the new ones.
    uvOffsetXE &= (1 << ratioA) - 1;
    uvOffsetYE &= (1 << ratioA) - 1;
    const int32 widthL = uvWidthFor(yImageE->widthE);
    const int32 heightL = uvHeightFor(yImageE->heightE);
    uvL.copy(doubledL, ets_IntRect(fromXL, fromYL, fromXL + widthL, fromYL + heightL));
    return;
  }
  const int32 dL = ratioA - curL;
  log2SizeRatioE = ratioA;
  for (int32 s = 0; s < dL; ++s) {
    eim_UVByteImage fromL = uvL;
    downsampleBy2(fromL, uvL, stepTypeL(s, dL));
  }
  // Rounding up at each halving gives the same size as rounding up once at the end: 5 becomes 3
  // and then 2, and ceil(5 / 4) is 2. A mismatch therefore means that the planes did not fit
  // before.
  const int32 widthL = uvWidthFor(yImageE->widthE);
  const int32 heightL = uvHeightFor(yImageE->heightE);
  if (uvL.widthE != widthL || uvL.heightE != heightL) {
    throw ert_Error(
        "eim_SegmLCByteImage::log2SizeRatio( int32 ): downsampled uv image size %dx%d is "
        "different from %dx%d : something is wrong ",
        uvL.widthE, uvL.heightE, widthL, heightL);
  }
}

// Adopts the given plane objects without copying them, so later changes made through either side
// are seen by both. The chroma size times one power of two must equal the luminance size exactly
// in both directions.
void eim_SegmLCByteImage::imagePtr(const ebs_ObjectPtr& yImagePtrA,
                                   const ebs_ObjectPtr& uvImagePtrA) {
  static const char* const signatureL =
      "eim_SegmLCByteImage::imagePtr( const ebs_ObjectPtr&, const ebs_ObjectPtr& ): ";
  auto* yL = dynamic_cast<eim_ByteImage*>(yImagePtrA.get());
  if (yL == nullptr) throw ert_Error("%syImagePtrA is 0 or invalid", signatureL);
  auto* uvL = dynamic_cast<eim_UVByteImage*>(uvImagePtrA.get());
  if (uvL == nullptr) throw ert_Error("%suvImagePtrA is 0 or invalid", signatureL);
  int32 kL = 0;
  while (kL < segmMaxRatio && (static_cast<int64>(uvL->widthE) << kL) < yL->widthE) ++kL;
  // The search above looked at the width alone, so the height is tested here. 8 x 4 over 4 x 2
  // gives ratio 1; 8 x 4 over 4 x 4 is refused, because 4 * 2 is not 4.
  if ((static_cast<int64>(uvL->widthE) << kL) != yL->widthE ||
      (static_cast<int64>(uvL->heightE) << kL) != yL->heightE) {
    throw ert_Error("%sfailed to determine a consistent log2SizeRatio", signatureL);
  }
  // The fields change after the last check, so a refused pair leaves the image as it was.
  uvOffsetXE = uvOffsetYE = 0;
  log2SizeRatioE = kL;
  yImageE.reset(yL);
  uvImageE.reset(uvL);
}

void eim_SegmLCByteImage::downsampleBy2(const eim_SegmLCByteImage& imageA,
                                        eim_YuvSampleType typeA) {
  // Works from a copy because imageA may be this very image, whose planes are overwritten below.
  const eim_SegmLCByteImage sourceL(imageA);
  log2SizeRatioE = sourceL.log2SizeRatioE;
  uvOffsetXE = sourceL.uvOffsetXE;
  uvOffsetYE = sourceL.uvOffsetYE;
  // Without offsets both grids start at the same corner, so halving each plane on its own keeps
  // them aligned and the ratio stays valid.
  if (uvOffsetXE == 0 && uvOffsetYE == 0) {
    downsampleBy2(*sourceL.yImageE, *yImageE, typeA);
    downsampleBy2(*sourceL.uvImageE, *uvImageE, typeA);
    return;
  }
  // With an offset the luminance pairs and the chroma blocks start at different places, and
  // halving both would shift the colours. The chroma is therefore brought to full size, halved
  // like the luminance and then reduced to the old ratio.
  eim_SegmLCByteImage fullL(sourceL);
  fullL.log2SizeRatio(0, eim_YUV_BLOCK_CENTRE);
  // The luminance is halved first: a bad type fails there, as without
  // offsets.
  downsampleBy2(*sourceL.yImageE, *yImageE, typeA);
  if (!segmDefinedType(typeA)) {
    throw ert_Error(
        "eim_SegmLCByteImage::downsampleBy2( const eim_SegmLCByteImage&, const "
        "eim_YuvSampleType& ): undefined UV sample type");
  }
  downsampleBy2(*fullL.uvImageE, *uvImageE, typeA);
  // Describes the planes as they are now, both at the halved size. The call below derives the
  // present ratio from the sizes and offsets, so old offsets would mislead it.
  log2SizeRatioE = 0;
  uvOffsetXE = uvOffsetYE = 0;
  log2SizeRatio(sourceL.log2SizeRatioE, eim_YUV_BLOCK_CENTRE);
}

esm_OutStream& eim_SegmLCByteImage::write(esm_OutStream& outA) const {
  const esm_IOType ioTypeL = outA.ioType();
  // A PGM stream (io type 15) gets the luminance as a PGM file and a PPM
  // stream (16) the colour image as a PPM file, where only types 6 to 14
  // would go through the colour image and these two would get the object
  // form: a file of those types would then hold no picture its format can
  // read, only this library's own bytes. Reading takes the same forms.
  if (ioTypeL == esm_IO_PGM) return yImageE->write(outA);
  if (ioTypeL >= esm_IO_TIFF && ioTypeL <= esm_IO_PPM) return eim_RGBByteImage(*this).write(outA);
  // The object form is the version, the luminance plane, ratio and offsets, then the chroma plane.
  // Text streams have labels in between, which read() checks word for word, so both methods have
  // to change together.
  ebs_Object::write(outA);
  ebs_version(outA, classId(), segmVersion, false);
  const bool textL = outA.ascii();
  if (textL) outA.write("luminance image (y):\n");
  yImageE->write(outA);
  if (textL) {
    outA.write("log2SizeRatio = ");
    outA.write(log2SizeRatioE);
    outA.write("\nuvOffsetX = ");
    outA.write(uvOffsetXE);
    outA.write("\nuvOffsetY = ");
    outA.write(uvOffsetYE);
    outA.write("\nchrominance image (uv):\n");
  } else {
    outA.write(log2SizeRatioE);
    outA.write(uvOffsetXE);
    outA.write(uvOffsetYE);
  }
  uvImageE->write(outA);
  return outA;
}

esm_InStream& eim_SegmLCByteImage::read(esm_InStream& inA) {
  const esm_IOType ioTypeL = inA.ioType();
  // A PGM stream holds luminance alone; assigning the grey image fills the chroma plane with the
  // neutral value.
  if (ioTypeL == esm_IO_PGM) {
    eim_ByteImage greyL;
    greyL.read(inA);
    *this = greyL;
    return inA;
  }
  if (ioTypeL >= esm_IO_TIFF && ioTypeL <= esm_IO_PPM) {
    eim_RGBByteImage colourL;
    colourL.read(inA);
    *this = colourL;
    return inA;
  }
  ebs_Object::read(inA);
  const int32 versionL = ebs_version(inA, classId(), segmVersion, false);
  const bool textL = inA.ascii();
  // The record is read into a local image and assigned at the very end, so a broken stream leaves
  // this image unchanged.
  eim_SegmLCByteImage readL;
  if (textL) inA.check("luminance image (y):");
  readL.yImageE->read(inA);
  if (versionL >= 101) {
    if (textL) inA.check("log2SizeRatio =");
    inA.read(readL.log2SizeRatioE);
    if (textL) inA.check("uvOffsetX =");
    inA.read(readL.uvOffsetXE);
    if (textL) inA.check("uvOffsetY =");
    inA.read(readL.uvOffsetYE);
  }
  if (textL) inA.check("chrominance image (uv):");
  readL.uvImageE->read(inA);
  if (versionL < 101) {
    readL.determineLog2SizeRatio();
  } else {
    const int32 rL = readL.log2SizeRatioE;
    // The ratio is checked before the offsets because their test shifts by it, and a shift by a
    // negative or too large count is undefined.
    if (rL < 0 || rL > segmMaxRatio) {
      throw ert_Error("%s: stored log2SizeRatio %d is out of range", segmReadSignature, rL);
    }
    for (const int32 offsetL : {readL.uvOffsetXE, readL.uvOffsetYE}) {
      // An offset has to stay within one chroma pixel: at ratio 2 that is 0 to 3. A larger one
      // would mean whole chroma columns or rows that belong to no luminance pixel.
      if (offsetL < 0 || offsetL >= (1 << rL)) {
        throw ert_Error("%s: stored uvOffset %d does not fit log2SizeRatio %d", segmReadSignature,
                        offsetL, rL);
      }
    }
    const eim_ByteImage& yL = *readL.yImageE;
    const eim_UVByteImage& uvL = *readL.uvImageE;
    // Enforces the size relation that the copies and ratio changes depend on. Luminance of 5 x 4
    // at ratio 1 without offsets needs chroma of 3 x 2.
    if (uvL.widthE != readL.uvWidthFor(yL.widthE) || uvL.heightE != readL.uvHeightFor(yL.heightE)) {
      throw ert_Error(
          "%s: stored chrominance image size %dx%d does not fit the luminance image size %dx%d "
          "at log2SizeRatio %d",
          segmReadSignature, uvL.widthE, uvL.heightE, yL.widthE, yL.heightE, rL);
    }
  }
  *this = readL;
  return inA;
}

// Makes this image the given section, cut to the source, so the result can be smaller than
// sectionA. A subsampled source keeps its ratio, and its chroma is cut out without resampling.
void eim_SegmLCByteImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "eim_SegmLCByteImage::copy( const eim_Image&, const ets_IntRect& )";
  if (&imageA == this) {
    throw ert_Error("%s: destination and source is the same image", signatureL);
  }
  eim_checkSection(signatureL, sectionA);
  ets_IntRect sectionL = sectionA & imageA.rect();
  // Rectangles that do not meet can leave an intersection with its corners the wrong way round. It
  // is collapsed to an empty one so that no size becomes negative.
  if (sectionL.x2() < sectionL.x1() || sectionL.y2() < sectionL.y1()) {
    sectionL = ets_IntRect(sectionL.x1(), sectionL.y1(), sectionL.x1(), sectionL.y1());
  }
  log2SizeRatioE = uvOffsetXE = uvOffsetYE = 0;
  const auto* segmL = dynamic_cast<const eim_SegmLCByteImage*>(&imageA);
  if (segmL == nullptr || segmL->log2SizeRatioE == 0) {
    size(sectionL.x2() - sectionL.x1(), sectionL.y2() - sectionL.y1());
    copy(0, 0, imageA, sectionL, eim_YUV_BLOCK_CENTRE);
    return;
  }
  const int32 rL = segmL->log2SizeRatioE;
  const eim_ByteImage& yL = *segmL->yImageE;
  const eim_UVByteImage& uvL = *segmL->uvImageE;
  if (uvL.widthE != segmL->uvWidthFor(yL.widthE) || uvL.heightE != segmL->uvHeightFor(yL.heightE)) {
    throw ert_Error(
        "%s: size of uvImage is not consistent with size of yImage: %dx%d versus %dx%d",
        signatureL, uvL.widthE, uvL.heightE, yL.widthE, yL.heightE);
  }
  log2SizeRatioE = rL;
  const int32 maskL = (1 << rL) - 1;
  // A section may start in the middle of a chroma pixel. At ratio 1 and x1 = 3 the copy begins
  // with chroma column 3 >> 1 = 1 and keeps offset 3 & 1 = 1. A section 4 wide then needs ceil((4
  // + 1) / 2) = 3 chroma columns.
  uvOffsetXE = (segmL->uvOffsetXE + sectionL.x1()) & maskL;
  uvOffsetYE = (segmL->uvOffsetYE + sectionL.y1()) & maskL;
  // The luminance comes first because the chroma size below is computed from its new size.
  yImageE->copy(yL, sectionL);
  const int32 fromXL = (sectionL.x1() + segmL->uvOffsetXE) >> rL;
  const int32 fromYL = (sectionL.y1() + segmL->uvOffsetYE) >> rL;
  const int32 widthL = uvWidthFor(yImageE->widthE);
  const int32 heightL = uvHeightFor(yImageE->heightE);
  if (widthL == 0 || heightL == 0) {
    uvImageE->size(widthL, heightL);
    return;
  }
  uvImageE->copy(uvL, ets_IntRect(fromXL, fromYL, fromXL + widthL, fromYL + heightL));
}

// Writes a section of another image at (xA, yA) without resizing this one, whose chroma must be at
// full size. typeA matters just for a subsampled source, whose chroma has to be enlarged first.
void eim_SegmLCByteImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                               const ets_IntRect& sectionA, eim_YuvSampleType typeA) {
  static const char* const prefixL = "eim_SegmLCByteImage::";
  eim_checkSection("eim_SegmLCByteImage::copy", sectionA);
  if (imageA.size() == 0) return;
  if (&imageA == this) {
    throw ert_Error("%s%sdestination and source is the same image", prefixL, segmPlacedCopySignature);
  }
  if (log2SizeRatioE != 0) {
    throw ert_Error("%s%slog2SizeRatioE != 0, do 'log2SizeRatio( 0 )' first!", prefixL,
                    segmPlacedCopySignature);
  }
  eim_UVByteImage& uvL = *uvImageE;
  eim_ByteImage& yL = *yImageE;
  // From here on the same coordinates address both planes, which holds only if they have the same
  // size.
  if (uvL.widthE != yL.widthE || uvL.heightE != yL.heightE) {
    throw ert_Error("%s%suvImage has different size than yImage: %dx%d versus %dx%d", prefixL,
                    segmPlacedCopySignature, uvL.widthE, uvL.heightE, yL.widthE, yL.heightE);
  }
  // The section within the source, and within this image once placed.
  const ets_Int2DVec shiftL(sectionA.x1() - xA, sectionA.y1() - yA);
  ets_IntRect fromL = sectionA & imageA.rect();
  fromL = fromL & (rect() + shiftL);
  // Having nothing in common is an error here, not a warning as in the colour byte image's placed
  // copy.
  if (fromL.x2() <= fromL.x1() || fromL.y2() <= fromL.y1()) {
    throw ert_Error("%s%sno section shared by destination and source rectangle", prefixL,
                    segmPlacedCopySignature);
  }
  const int32 toXL = fromL.x1() - shiftL.xE;
  const int32 toYL = fromL.y1() - shiftL.yE;
  const int32 widthL = fromL.x2() - fromL.x1();
  const int32 heightL = fromL.y2() - fromL.y1();
  if (imageA.isA(eim_ByteImage::staticClassId())) {
    yL.copy(toXL, toYL, imageA, fromL);
    // The old chroma has to be overwritten too, or the grey pixels would show the colours that
    // were there before.
    for (int32 y = 0; y < heightL; ++y) std::fill_n(uvL.row(toYL + y) + toXL, widthL, segmNeutral);
    return;
  }
  if (const auto* rgbL = imageA.isA(eim_RGBByteImage::staticClassId())
                             ? dynamic_cast<const eim_RGBByteImage*>(&imageA)
                             : nullptr) {
    for (int32 y = 0; y < heightL; ++y) {
      const ebs_RGBByte* pL = rgbL->row(fromL.y1() + y) + fromL.x1();
      uint8* toYRowL = yL.row(toYL + y) + toXL;
      eim_UVByte* toUvL = uvL.row(toYL + y) + toXL;
      for (int32 x = 0; x < widthL; ++x) {
        qsd_rgbToYuv(pL[x].rE, pL[x].gE, pL[x].bE, toYRowL[x], toUvL[x].uE, toUvL[x].vE);
      }
    }
    return;
  }
  const auto* segmL = dynamic_cast<const eim_SegmLCByteImage*>(&imageA);
  if (segmL == nullptr) {
    throw ert_Error("%s%sinstance of imageA '%s' is not handled", prefixL, segmPlacedCopySignature,
                    imageA.classId().nameE);
  }
  if (segmL->log2SizeRatioE == 0) {
    const eim_UVByteImage& fromUvL = *segmL->uvImageE;
    if (fromUvL.widthE != segmL->width() || fromUvL.heightE != segmL->height()) {
      throw ert_Error("%s%suvImage has different size than yImage: %dx%d versus %dx%d", prefixL,
                      segmPlacedCopySignature, fromUvL.widthE, fromUvL.heightE, segmL->width(),
                      segmL->height());
    }
    yL.copy(toXL, toYL, *segmL->yImageE, fromL);
    for (int32 y = 0; y < heightL; ++y) {
      std::copy_n(fromUvL.row(fromL.y1() + y) + fromL.x1(), widthL, uvL.row(toYL + y) + toXL);
    }
    return;
  }
  // The needed section is cut out first, so just that part is enlarged to full chroma. The nested
  // call then finds ratio 0 and ends in the branch above.
  eim_SegmLCByteImage partL;
  partL.copy(*segmL, fromL);
  partL.log2SizeRatio(0, typeA);
  copy(toXL, toYL, partL, partL.rect(), eim_YUV_BLOCK_CENTRE);
}

namespace {

// Pair averages of y, u and v along the width (|widthA|) or the height.
void segmPairAverages(const eim_SegmLCByteImage& srcA, eim_SegmLCByteImage& dstA, bool widthA,
                      const char* signatureA) {
  if (srcA.log2SizeRatio() != 0 || srcA.uvOffsetXE != 0 || srcA.uvOffsetYE != 0) {
    throw ert_Error("%s: uvOffsets and logSizeRatio must be zero\n", signatureA);
  }
  // Works on copies of the planes, which lets the source also be the destination, as in the two
  // sampling loops below.
  eim_ByteImage yL = srcA.yImage();
  eim_UVByteImage uvL = srcA.uvImage();
  // This average rounds up, 10 and 11 giving 11, while the block mean of downsampleBy2 rounds
  // down.
  auto averageL = [](auto aA, auto bA) {
    return segmMake<decltype(aA)>(
        [&](int32 c) { return (segmGet(aA, c) + segmGet(bA, c) + 1) >> 1; });
  };
  // The division rounds down, so an odd last column or row is dropped: 5 becomes 2. The sampling
  // loops count what is lost this way.
  const int32 targetL = widthA ? yL.widthE / 2 : yL.heightE / 2;
  if (widthA) {
    eim_halveWidth(yL, targetL, averageL);
    eim_halveWidth(uvL, targetL, averageL);
  } else {
    eim_halveHeight(yL, targetL, averageL);
    eim_halveHeight(uvL, targetL, averageL);
  }
  // Ratio and offsets are cleared before the new planes go in, so that they describe the full-size
  // chroma that follows.
  dstA.log2SizeRatio(0, eim_YUV_BLOCK_CENTRE);
  dstA.uvOffsetXE = dstA.uvOffsetYE = 0;
  dstA.yImage().swapPixels(yL);
  dstA.uvImage().swapPixels(uvL);
}

}  // namespace

void eim_SegmLCByteImage::sampleWidthDownBy2(const eim_SegmLCByteImage& srcA,
                                             eim_SegmLCByteImage& dstA) {
  segmPairAverages(srcA, dstA, true,
                   "eim_SegmLCByteImage::sampleWidthDownBy2( const eim_SegmLCByteImage&, "
                   "eim_SegmLCByteImage& )");
}

void eim_SegmLCByteImage::sampleHeightDownBy2(const eim_SegmLCByteImage& srcA,
                                              eim_SegmLCByteImage& dstA) {
  segmPairAverages(srcA, dstA, false,
                   "eim_SegmLCByteImage::sampleHeightDownBy2( const eim_SegmLCByteImage&, "
                   "eim_SegmLCByteImage& )");
}

// Halves the width of the work image, not of this one, while the result stays at least targetA
// wide. Returns how many columns of the original width were lost on the way.
int32 eim_SegmLCByteImage::sampleWidthDown(int32 targetA) {
  eim_SegmLCByteImage& workL = work();
  if (workL.log2SizeRatioE != 0 || workL.uvOffsetXE != 0 || workL.uvOffsetYE != 0) {
    throw ert_Error("eim_SegmLCByteImage::sampleWidthDown( int32 ): uvOffsets and logSizeRatio must be zero\n");
  }
  int64 droppedL = 0;
  for (int32 k = 0; workL.width() >= 2 && workL.width() >= 2 * static_cast<int64>(targetA); ++k) {
    // A column dropped in step k stands for 2^k original ones. Width 7 with target 1 loses 1 going
    // to 3 and then 2 going to 1, so 3 in all; the remaining column covers the first 4.
    if ((workL.width() & 1) != 0) droppedL += INT64_C(1) << k;
    sampleWidthDownBy2(workL, workL);
  }
  return ebs_saturatingCast<int32>(static_cast<double>(droppedL));
}

// The same for rows. Height 6 with target 2 is halved once to 3 and stops there, because 3 is less
// than twice the target; nothing was dropped.
int32 eim_SegmLCByteImage::sampleHeightDown(int32 targetA) {
  eim_SegmLCByteImage& workL = work();
  if (workL.log2SizeRatioE != 0 || workL.uvOffsetXE != 0 || workL.uvOffsetYE != 0) {
    throw ert_Error("eim_SegmLCByteImage::sampleHeightDown( int32 ): uvOffsets and logSizeRatio must be zero\n");
  }
  int64 droppedL = 0;
  for (int32 k = 0; workL.height() >= 2 && workL.height() >= 2 * static_cast<int64>(targetA); ++k) {
    if ((workL.height() & 1) != 0) droppedL += INT64_C(1) << k;
    sampleHeightDownBy2(workL, workL);
  }
  return ebs_saturatingCast<int32>(static_cast<double>(droppedL));
}

ets_IntRect eim_SegmLCByteImage::rescale(const eim_Image& imageA, int32 widthA, int32 heightA) {
  return rescale(imageA, imageA.rect(), widthA, heightA);
}

// Shrinks by repeated halving until the size is less than twice the target, then covers the rest
// with one bilinear step. That step reads just two neighbours per direction, so without the
// halving a strong reduction would skip source pixels. Returns the part of rectA that went into
// the result.
ets_IntRect eim_SegmLCByteImage::rescale(const eim_Image& imageA, const ets_IntRect& rectA,
                                         int32 widthA, int32 heightA) {
  static const char* const signatureL =
      "eim_SegmLCByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, int32 )";
  if (imageA.imageType() != 9) {
    throw ert_Error("%s: only color image types are supported", signatureL);
  }
  eim_checkSection(signatureL, rectA);
  // A negative target is refused and a target of no columns or rows sizes
  // the image 0 x 0 like an empty rectangle, where either could reach the
  // halving: it halves while the width is at least twice the target, so a
  // target of 0 or below would never end it.
  eim_checkTargetSize(signatureL, widthA, heightA);
  log2SizeRatioE = uvOffsetXE = uvOffsetYE = 0;
  if (rectA.isEmpty() || widthA == 0 || heightA == 0) {
    size(0, 0);
    return rectA;
  }
  eim_SegmLCByteImage& workL = work();
  workL.copy(imageA, rectA);
  // The bilinear step reads full chroma: a subsampled or offset section is
  // brought to it first.
  if (workL.log2SizeRatioE != 0) workL.log2SizeRatio(0, eim_YUV_BLOCK_CENTRE);
  ets_IntRect resultL = rectA;
  // The difference is taken in 64 bits because far apart coordinates could overflow int32. An
  // enlargement skips the halving and leaves the rectangle as given.
  if (rectA.x2() - static_cast<int64>(rectA.x1()) > widthA) {
    resultL.vecMaxE.xE = rectA.x2() - sampleWidthDown(widthA);
  }
  if (rectA.y2() - static_cast<int64>(rectA.y1()) > heightA) {
    resultL.vecMaxE.yE = rectA.y2() - sampleHeightDown(heightA);
  }
  const int32 workWidthL = workL.width();
  const int32 workHeightL = workL.height();
  // Halving alone has reached the target, so the work image is taken over without a bilinear step.
  if (workWidthL == widthA && workHeightL == heightA) {
    *this = workL;
    return resultL;
  }
  size(widthA, heightA);
  // Luminance and chroma alike, each channel truncated and clamped.
  auto interpolateL = [](auto upperA, auto lowerA, const eim_RescaleTap& cA, float fyA) {
    using Element = std::remove_cv_t<std::remove_pointer_t<decltype(upperA)>>;
    const float fxL = cA.weightE;
    return segmMake<Element>([&](int32 c) {
      // Interpolates along both rows and then between them, and cuts the fraction off once at the
      // end: 10 and 21 at weight 0.5 give 15.5 and so 15.
      const float valueL =
          (1 - fyA) * ((1 - fxL) * static_cast<float>(segmGet(upperA[cA.firstE], c)) +
                       fxL * static_cast<float>(segmGet(upperA[cA.secondE], c))) +
          fyA * ((1 - fxL) * static_cast<float>(segmGet(lowerA[cA.firstE], c)) +
                 fxL * static_cast<float>(segmGet(lowerA[cA.secondE], c)));
      return static_cast<int32>(ebs_clampedByte(valueL));
    });
  };
  // At ratio 0 both planes have the same source and target sizes, so the two calls sample the same
  // positions and the colours stay in register with the luminance.
  eim_resampleBilinear(*workL.yImageE, *yImageE, interpolateL);
  eim_resampleBilinear(*workL.uvImageE, *uvImageE, interpolateL);
  return resultL;
}
