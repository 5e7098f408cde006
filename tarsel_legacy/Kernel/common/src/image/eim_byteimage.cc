/*
 * Implements an image of 8-bit grey pixels: conversion from other pixel kinds, wrapping
 * arithmetic, section copies, bitmap exchange, resampling and storage. Conversions and resamplings
 * size this image before filling it, so a source that is the image itself is copied beforehand,
 * refused, or staged in the work image. rescale brings its section through copy into that work
 * image, which halveWidth and halveHeight operate on. Reading the object form builds a local image
 * and swaps it in at the end, so a failed read leaves the old pixels. write and read must agree on
 * the order of the fields.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"
#include "tarsel_legacy/Kernel/common/src/ebs_rgbbyte.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_patchcodec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"

namespace {

constexpr int32 byteImageVersion = 101;
constexpr const char* byteImageReadSignature =
    "esm_InStream& eim_ByteImage::read( esm_InStream& inA )";

// The image types of the other pixel kinds.
constexpr int32 byteImageFloatType = 2;
constexpr int32 byteImageComplexType = 3;
constexpr int32 byteImageAbsPhaseType = 4;
constexpr int32 byteImageRgbType = 6;
constexpr int32 byteImageIntType = 10;
constexpr int32 byteImageShortType = 11;

const ebs_ClassId& byteImageFloatClassId() { return eim_classIdArr[0x09]; }
const ebs_ClassId& byteImageRgbClassId() { return eim_classIdArr[0x13]; }

// The luminance of an RGB pixel.
uint8 byteImageLuminance(uint32 redA, uint32 greenA, uint32 blueA) {
  // The weights add up to 65536, so the shift by 16 divides by their sum and 32768 rounds to
  // nearest. White stays 255, and pure red gives (19596 * 255 + 32768) >> 16 = 76. The largest sum
  // fits easily in 32 bits.
  return static_cast<uint8>((19596 * redA + 38469 * greenA + 7471 * blueA + 32768) >> 16);
}

// The sampling of the warps (eim_sampleBilinear), the value rounded to the
// nearest integer, its low byte kept.
uint8 byteImageSample(const eim_ByteImage& sourceA, float xA, float yA) {
  const float valueL = eim_sampleBilinear(
      sourceA.widthE, sourceA.heightE, xA, yA,
      [&](int32 xA2, int32 yA2) -> float { return sourceA.row(yA2)[xA2]; });
  return static_cast<uint8>(eim_roundToInt(valueL));
}

// The source of the resampling operations: |imageA|, or a copy when it is
// the image being written.
const eim_ByteImage& byteImageOwnSource(const eim_ByteImage& imageA, const eim_ByteImage& selfA,
                                        eim_ByteImage& copyA) {
  // The callers resize the destination before they read the source, which would destroy the pixels
  // if both were one image. The result may refer to copyA, so the caller has to keep that object
  // alive as long as it uses the source.
  if (&imageA != &selfA) return imageA;
  copyA = imageA;
  return copyA;
}

}  // namespace

const ebs_ClassId& eim_ByteImage::staticClassId() { return eim_classIdArr[0x05]; }

eim_ByteImage::eim_ByteImage(int32 widthA, int32 heightA, bool exactSizeA) {
  size(widthA, heightA);
  exactSize(exactSizeA);
}

eim_ByteImage::eim_ByteImage(const eim_Image& imageA) { operator=(imageA); }

// The base parts are default constructed, so the reference count is not taken from the source; the
// assignment then brings over the pixels and the compression type.
eim_ByteImage::eim_ByteImage(const eim_ByteImage& imageA)
    : ert_RefCounted(), eim_TmplArrImage<uint8>() {
  operator=(imageA);
}

eim_ByteImage& eim_ByteImage::work() {
  return eim_workImage<eim_ByteImage>(workImageE);
}

// The compression type travels with the pixels. A reader that fills a local image must therefore
// set the type there before swapping, or this image ends up with the local's default.
void eim_ByteImage::swapContent(eim_ByteImage& imageA) {
  swapPixels(imageA);
  std::swap(compressionTypeE, imageA.compressionTypeE);
}

eim_ByteImage& eim_ByteImage::operator=(const eim_ByteImage& imageA) {
  if (&imageA == this) return *this;
  assignPixels(imageA);
  compressionTypeE = imageA.compressionTypeE;
  return *this;
}

// Picks the conversion by the source's pixel kind. Each accepted branch does its own sizing, so an
// unknown type throws with this image still unchanged. The integer kinds keep their low byte and
// are not clamped: 300 becomes 44 and -1 becomes 255.
eim_Image& eim_ByteImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  const int32 typeL = imageA.imageType();
  if (typeL == 1) {
    if (const auto* byteL = dynamic_cast<const eim_ByteImage*>(&imageA)) return *this = *byteL;
  }
  if (typeL == 9) {
    if (const auto* segmL = dynamic_cast<const eim_SegmLCByteImage*>(&imageA)) {
      return *this = segmL->yImage();
    }
  }
  // The range 0 to 255 makes the scale 1, so the magnitude is taken as it is and truncated: the
  // complex value 3 + 4i gives 5.
  if (typeL == byteImageComplexType) return import(imageA, ebs_CMPL_ABS, 0, 255);
  // Channel 4 of the RGB import is the luminance.
  if (eim_pixelArrOfType<ebs_RGBByte>(imageA, byteImageRgbType) != nullptr) {
    return import(imageA, 4);
  }
  // Shared loop of the float and integer sources. Their pixel type differs from uint8, so the
  // source cannot be this image and sizing first does not harm it.
  auto convertL = [&](const auto& fromA, auto convertA) -> eim_Image& {
    size(imageA.width(), imageA.height());
    for (int32 i = 0; i < sizeE; ++i) dataE[i] = convertA(fromA.dataE[i]);
    return *this;
  };
  if (const auto* floatsL = eim_pixelArrOfType<float>(imageA, byteImageFloatType)) {
    return convertL(*floatsL, [](float valueA) { return eim_truncLowByte(valueA); });
  }
  if (const auto* intsL = eim_pixelArrOfType<int32>(imageA, byteImageIntType)) {
    return convertL(*intsL, [](int32 valueA) { return static_cast<uint8>(valueA); });
  }
  if (const auto* shortsL = eim_pixelArrOfType<int16>(imageA, byteImageShortType)) {
    return convertL(*shortsL, [](int16 valueA) { return static_cast<uint8>(valueA); });
  }
  throw ert_Error(
      "eim_Image& eim_ByteImage::operator=( const eim_Image& imageA ): attempt to copy an unknown "
      "type");
}

bool eim_ByteImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const auto* byteL = dynamic_cast<const eim_ByteImage*>(&imageA);
  // The size test keeps memcmp away from the pixel pointers of empty images. The compression type
  // is not compared here, as it concerns storage and not the pixels.
  return byteL != nullptr && byteL->widthE == widthE && byteL->heightE == heightE &&
         (sizeE == 0 || std::memcmp(byteL->dataE, dataE, static_cast<size_t>(sizeE)) == 0);
}

namespace {

// The arithmetic of one operator: |combineA| of a pixel and the other
// image's value, the operand taken by the other image's type.
template <class Combine>
void byteImageArithmetic(eim_ByteImage& imageA, const eim_Image& otherA, const char* signatureA,
                         const char* unknownA, Combine combineA) {
  // Checked before a pixel is written, so a refused operand leaves the image as it was. The
  // unknown type below is likewise found before its loop would start.
  if (otherA.width() != imageA.widthE || otherA.height() != imageA.heightE) {
    throw ert_RangeError("%s: sizes do not fit", signatureA);
  }
  // Kept in locals because a store through a uint8 pointer may alias the object's fields, which
  // would force them to be reloaded in each pass.
  uint8* pixelsL = imageA.dataE;
  const int32 countL = imageA.sizeE;
  // Pixel i depends on nothing but pixel i of both images, so an image can be combined with
  // itself. Byte, float and 32-bit images are accepted here; 16-bit images are not, although the
  // assignment converts them.
  if (const auto* bytesL = eim_pixelArrOfType<uint8>(otherA, 1)) {
    for (int32 i = 0; i < countL; ++i) pixelsL[i] = combineA(pixelsL[i], bytesL->dataE[i]);
  } else if (const auto* floatsL = eim_pixelArrOfType<float>(otherA, byteImageFloatType)) {
    for (int32 i = 0; i < countL; ++i) pixelsL[i] = combineA(pixelsL[i], floatsL->dataE[i]);
  } else if (const auto* intsL = eim_pixelArrOfType<int32>(otherA, byteImageIntType)) {
    for (int32 i = 0; i < countL; ++i) {
      // The low byte is taken before combining, so an operand of 300 acts as 44.
      pixelsL[i] = combineA(pixelsL[i], static_cast<uint8>(intsL->dataE[i]));
    }
  } else {
    throw ert_Error("%s: %s", signatureA, unknownA);
  }
}

// The operand as the byte it adds: a float truncated toward zero.
uint8 byteImageOperand(uint8 valueA) { return valueA; }
uint8 byteImageOperand(float valueA) { return eim_truncLowByte(valueA); }

}  // namespace

// Sums wrap modulo 256 and do not saturate: 200 + 100 gives 44. A float operand loses its fraction
// before the addition, so 2.9 adds 2.
eim_Image& eim_ByteImage::operator+=(const eim_Image& imageA) {
  byteImageArithmetic(*this, imageA, "eim_Image& eim_ByteImage::operator+=( const eim_Image& imageA )",
                      "attempt to add an unknown type", [](uint8 pA, auto oA) {
                        return static_cast<uint8>(pA + byteImageOperand(oA));
                      });
  return *this;
}

// Differences wrap as well: 10 - 20 gives 246.
eim_Image& eim_ByteImage::operator-=(const eim_Image& imageA) {
  byteImageArithmetic(*this, imageA, "eim_Image& eim_ByteImage::operator-=( const eim_Image& imageA )",
                      "attempt to subtract an unknown type", [](uint8 pA, auto oA) {
                        return static_cast<uint8>(pA - byteImageOperand(oA));
                      });
  return *this;
}

eim_Image& eim_ByteImage::operator*=(const eim_Image& imageA) {
  byteImageArithmetic(*this, imageA, "eim_Image& eim_ByteImage::operator*=( const eim_Image& imageA )",
                      "attempt to multiply with an unknown type", [](uint8 pA, auto oA) {
                        // A float factor is multiplied before truncation, unlike the float
                        // operands of the sum and the difference. So 100 * 1.5 gives 150, where
                        // truncating the factor first would give 100.
                        if constexpr (std::is_same_v<decltype(oA), float>) {
                          return eim_truncLowByte(static_cast<float>(pA) * oA);
                        } else {
                          // The product is formed as int and cut to its low byte: 20 * 20 = 400
                          // gives 144.
                          return static_cast<uint8>(pA * oA);
                        }
                      });
  return *this;
}

void eim_ByteImage::fill(uint8 valueA) {
  // An empty image may have no pixel array, and memset must not get a null pointer even for a
  // length of 0.
  if (sizeE > 0) std::memset(dataE, valueA, static_cast<size_t>(sizeE));
}

eim_ByteImage& eim_ByteImage::import(const eim_Image& imageA, ebs_CmplConvType typeA, float minA,
                                     float maxA) {
  static const char* const signatureL =
      "eim_ByteImage& eim_ByteImage::import( const eim_Image& imageA, ebs_CmplConvType typeA, "
      "float minA, float maxA )";
  // Maps minA to 0 and maxA to 255. For the range -1 to 1 the scale is 127.5, so the value 0
  // becomes 127.5 and is stored as 127. The two limits must differ, since their difference is the
  // divisor.
  const float scaleL = 255.0f / (maxA - minA);
  // At most one of the two layouts is expected to match; the loop below tells them apart by which
  // pointer is set.
  const auto* complexArrL = eim_pixelArrOfType<ebs_Complex>(imageA, byteImageComplexType);
  const auto* absPhaseArrL = eim_pixelArrOfType<ebs_AbsPhase>(imageA, byteImageAbsPhaseType);
  if (complexArrL == nullptr && absPhaseArrL == nullptr) {
    throw ert_Error("%s: only complex valued images allowed", signatureL);
  }
  // A refused conversion type leaves the image sized to the source.
  size(imageA.width(), imageA.height());
  if (typeA != ebs_CMPL_REAL && typeA != ebs_CMPL_IMAG && typeA != ebs_CMPL_ABS) {
    throw ert_Error("%s: wrong conversion type", signatureL);
  }
  for (int32 i = 0; i < sizeE; ++i) {
    float valueL;
    if (complexArrL != nullptr) {
      const ebs_Complex& cL = complexArrL->dataE[i];
      // The conversion type was checked above, so the last arm of this choice stands for the
      // magnitude alone.
      valueL = typeA == ebs_CMPL_REAL   ? cL.reE
               : typeA == ebs_CMPL_IMAG ? cL.imE
                                        : std::sqrt(cL.reE * cL.reE + cL.imE * cL.imE);
    } else {
      const ebs_AbsPhase& aL = absPhaseArrL->dataE[i];
      // The polar form needs the cosine or sine for the real and imaginary parts, while its
      // magnitude is already stored. For the cartesian form it is the magnitude that has to be
      // computed.
      valueL = typeA == ebs_CMPL_REAL   ? aL.absE * ebs_phaseCos(aL.phaseE)
               : typeA == ebs_CMPL_IMAG ? aL.absE * ebs_phaseSin(aL.phaseE)
                                        : aL.absE;
    }
    dataE[i] = eim_truncLowByte(scaleL * (valueL - minA));
  }
  return *this;
}

eim_ByteImage& eim_ByteImage::import(const eim_Image& imageA, float minA, float maxA) {
  // The pixel type is tested before sizing, so a refused source leaves this image unchanged.
  const auto* shortsL = eim_pixelArrOfType<int16>(imageA, byteImageShortType);
  if (shortsL == nullptr) {
    throw ert_Error(
        "eim_ByteImage& eim_ByteImage::import( const eim_ShortImage& imageA, float minA, float "
        "maxA ): only 16-bit images allowed");
  }
  // The same linear mapping as for complex images. With the range 0 to 510 the scale is 0.5, and
  // the value 101 becomes 50.5, stored as 50. Here too the limits must differ.
  const float scaleL = 255.0f / (maxA - minA);
  size(imageA.width(), imageA.height());
  for (int32 i = 0; i < sizeE; ++i) {
    dataE[i] = eim_truncLowByte(scaleL * (static_cast<float>(shortsL->dataE[i]) - minA));
  }
  return *this;
}

eim_ByteImage& eim_ByteImage::import(const eim_Image& imageA, int32 channelA) {
  const auto* rgbL = eim_pixelArrOfType<ebs_RGBByte>(imageA, byteImageRgbType);
  if (rgbL == nullptr) {
    throw ert_Error(
        "eim_ByteImage& eim_ByteImage::import( const eim_RGBByteImage& imageA, int32 channelA ): "
        "only RGB images allowed");
  }
  size(imageA.width(), imageA.height());
  // The luminance is the one choice that needs all three components, so it has a loop of its own
  // and returns before the selection by channel.
  if (channelA == 4) {
    // Byte stores may alias the fields: the loop keeps its own.
    const ebs_RGBByte* fromL = rgbL->dataE;
    uint8* toL = dataE;
    const int32 countL = sizeE;
    for (int32 i = 0; i < countL; ++i) toL[i] = byteImageLuminance(fromL[i].rE, fromL[i].gE, fromL[i].bE);
    return *this;
  }
  for (int32 i = 0; i < sizeE; ++i) {
    const ebs_RGBByte& pL = rgbL->dataE[i];
    // Channels count from 1 in the order blue, green, red. An unknown number is no error: it gives
    // an image of the source's size filled with 0.
    switch (channelA) {
      case 1:
        dataE[i] = pL.bE;
        break;
      case 2:
        dataE[i] = pL.gE;
        break;
      case 3:
        dataE[i] = pL.rE;
        break;
      case 4:
        dataE[i] = byteImageLuminance(pL.rE, pL.gE, pL.bE);
        break;
      default:
        dataE[i] = 0;
        break;
    }
  }
  return *this;
}

void eim_ByteImage::copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "void eim_ByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& "
      "sectionA )";
  eim_checkSection(signatureL, sectionA);
  // Writing into the image that is being read would overwrite source pixels before their turn, and
  // memcpy does not allow overlapping ranges. The clone is a different object, so the call below
  // does not come back to this branch.
  if (&imageA == this) {
    eim_ByteImage cloneL(*this);
    copy(xA, yA, cloneL, sectionA);
    return;
  }
  // Placed at (x, y) the section covers T; R is the part inside this image
  // and S the part of the source that lands there. A placement that covers
  // nothing copies nothing, whatever the source.
  const int64 dxL = static_cast<int64>(xA) - sectionA.x1();
  const int64 dyL = static_cast<int64>(yA) - sectionA.y1();
  const int64 x1L = std::max<int64>(sectionA.x1() + dxL, 0);
  const int64 y1L = std::max<int64>(sectionA.y1() + dyL, 0);
  const int64 x2L = std::min<int64>(sectionA.x2() + dxL, widthE);
  const int64 y2L = std::min<int64>(sectionA.y2() + dyL, heightE);
  if (x2L <= x1L || y2L <= y1L) return;
  // Both the class and the pixel layout must match. Byte rows can be moved as blocks, whereas
  // float rows are converted pixel by pixel.
  const auto* byteSourceL =
      imageA.isA(staticClassId()) ? dynamic_cast<const eim_ByteImage*>(&imageA) : nullptr;
  const ert_TmplArr<float>* floatArrL = imageA.isA(byteImageFloatClassId())
                                             ? eim_pixelArrOfType<float>(imageA, byteImageFloatType)
                                             : nullptr;
  if (byteSourceL == nullptr && floatArrL == nullptr) {
    throw ert_NotImplementedError("%s: cannot copy from '%s'", signatureL,
                                  imageA.classId().nameE);
  }
  const int32 sourceWidthL = imageA.width();
  const int32 sourceHeightL = imageA.height();
  const int64 countL = x2L - x1L;
  for (int64 y = y1L; y < y2L; ++y) {
    uint8* toL = dataE + y * widthE + x1L;
    // An empty source has no edge pixel to repeat, so the covered part is set to 0. This also
    // keeps the clamps below from getting an upper limit of -1.
    if (sourceWidthL == 0 || sourceHeightL == 0) {
      std::memset(toL, 0, static_cast<size_t>(countL));
      continue;
    }
    // Target rows that fall above or below the source repeat its first or last row.
    const int64 sourceRowL = std::clamp<int64>(y - dyL, 0, sourceHeightL - 1) * sourceWidthL;
    const int64 fromL = x1L - dxL;
    if (byteSourceL != nullptr) {
      const uint8* rowL = byteSourceL->dataE + sourceRowL;
      // Left of the source, inside it, right of it.
      const int64 leftL = std::clamp<int64>(-fromL, 0, countL);
      // Splits the row into three runs, where the outer ones repeat the edge pixels. With a
      // section from x = -2 to 6 on a source 4 wide, fromL is -2 and countL is 8: leftL is 2 and
      // insideEndL is 6, which gives two copies of the first pixel, the four source pixels and two
      // copies of the last. Clamping to leftL keeps the middle length from going negative.
      const int64 insideEndL = std::clamp<int64>(sourceWidthL - fromL, leftL, countL);
      std::memset(toL, rowL[0], static_cast<size_t>(leftL));
      std::memcpy(toL + leftL, rowL + fromL + leftL, static_cast<size_t>(insideEndL - leftL));
      std::memset(toL + insideEndL, rowL[sourceWidthL - 1],
                  static_cast<size_t>(countL - insideEndL));
    } else {
      const float* rowL = floatArrL->dataE + sourceRowL;
      for (int64 i = 0; i < countL; ++i) {
        // Clamping the column repeats the edge pixels, as the three runs do for byte sources.
        toL[i] = eim_truncLowByte(rowL[std::clamp<int64>(fromL + i, 0, sourceWidthL - 1)]);
      }
    }
  }
}

void eim_ByteImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "void eim_ByteImage::copy( const eim_Image& imageA, const ets_IntRect& sectionA )";
  // Sizing to the section would discard the pixels before they could be read, so the image itself
  // is refused here, whereas the placed copy above can clone it.
  if (&imageA == this) {
    throw ert_Error("%s: destination and source is the same image", signatureL);
  }
  eim_checkSection(signatureL, sectionA);
  // A source the placed copy refuses leaves this image as it was; an empty
  // section copies nothing from it and refuses nothing.
  if (!sectionA.isEmpty() && !imageA.isA(staticClassId()) &&
      !imageA.isA(byteImageFloatClassId())) {
    throw ert_NotImplementedError(
        "void eim_ByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
        "ets_IntRect& sectionA ): cannot copy from '%s'",
        imageA.classId().nameE);
  }
  // The placed copy clips to the current size, so the image has to take the section's size first.
  // Placed at (0, 0), the section's top left corner then lands on the first pixel.
  sizeToSection(signatureL, sectionA);
  copy(0, 0, imageA, sectionA);
}

egr_Bitmap& eim_ByteImage::exportBitmap(egr_Bitmap& bitmapA) const {
  // The bitmap decides the pixel format. An unsupported one is refused before the bitmap is
  // touched.
  const egr_PixelType typeL = bitmapA.pixelTypeE;
  if (!egr_isPixelType(typeL)) {
    throw ert_NotImplementedError(
        "egr_Bitmap& eim_ByteImage::export( egr_Bitmap& bitmapA ) const: export of image to "
        "pixeltype '%s' is not implemented",
        egr_string(typeL).cStr());
  }
  // A bitmap that already has the right size keeps its memory and is overwritten; otherwise it is
  // created anew with its own pixel type and alignment.
  if (bitmapA.widthE != widthE || bitmapA.heightE != heightE) {
    bitmapA.create(typeL, widthE, heightE, bitmapA.alignExpE);
  }
  for (int32 y = 0; y < bitmapA.pixelRows(); ++y) {
    const uint8* fromL = row(y);
    uint8* toL = bitmapA.row(y);
    switch (typeL) {
      case egr_BIT_MASK:
        // Bits are only ever set below, so the row has to be cleared first. The leftmost pixel
        // goes to the highest bit: x = 10 sets 0x20 in byte 1. A pixel of any value except 0 sets
        // its bit.
        std::memset(toL, 0, static_cast<size_t>(bitmapA.bytesPerRowE));
        for (int32 x = 0; x < widthE; ++x) {
          if (fromL[x] != 0) toL[x >> 3] |= static_cast<uint8>(0x80 >> (x & 7));
        }
        break;
      case egr_BYTE_GRAY:
        if (widthE > 0) std::memcpy(toL, fromL, static_cast<size_t>(widthE));
        break;
      case egr_SHORT_555_RGB:
      case egr_SHORT_565_RGB:
        for (int32 x = 0; x < widthE; ++x) {
          const uint32 vL = fromL[x];
          // For 5-5-5 the factor 1057 = 1024 + 32 + 1 repeats the five bits in all three fields,
          // so 255 gives 31 * 1057 = 32767. For 5-6-5 the green field holds six bits and is
          // therefore built separately.
          const uint16 valueL = static_cast<uint16>(
              typeL == egr_SHORT_555_RGB ? (vL >> 3) * 1057
                                         : (vL >> 3) << 11 | (vL >> 2) << 5 | (vL >> 3));
          // memcpy stores the value without asking for an aligned address or breaking the aliasing
          // rules.
          std::memcpy(toL + 2 * static_cast<int64>(x), &valueL, 2);
        }
        break;
      case egr_LONG_RGB:
      case egr_LONG_ARGB:
        for (int32 x = 0; x < widthE; ++x) {
          // The multiplication repeats the grey value in the three colour bytes, so 0x80 gives
          // 0x808080. The ARGB form also gets a full alpha byte.
          const uint32 valueL =
              fromL[x] * 0x010101u | (typeL == egr_LONG_ARGB ? 0xFF000000u : 0u);
          std::memcpy(toL + 4 * static_cast<int64>(x), &valueL, 4);
        }
        break;
    }
  }
  return bitmapA;
}

eim_ByteImage& eim_ByteImage::operator=(const egr_Bitmap& bitmapA) {
  const egr_PixelType typeL = bitmapA.pixelTypeE;
  // The size is taken before the pixel type is looked at, so a refused type leaves the image with
  // the bitmap's size. The compression type is not changed.
  size(bitmapA.widthE, bitmapA.heightE);
  if (!egr_isPixelType(typeL)) {
    throw ert_NotImplementedError(
        "eim_ByteImage& eim_ByteImage::operator=( const egr_Bitmap& bitmapA ): pixel type '%s' "
        "not implemented",
        egr_string(typeL).cStr());
  }
  for (int32 y = 0; y < bitmapA.pixelRows(); ++y) {
    const uint8* fromL = bitmapA.row(y);
    uint8* toL = row(y);
    switch (typeL) {
      case egr_BIT_MASK:
        for (int32 x = 0; x < widthE; ++x) {
          // Reads the bits from the highest down, matching the export. A mask comes back as 0 and
          // 255, whatever non-zero values it was made from.
          toL[x] = (fromL[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 255 : 0;
        }
        break;
      case egr_BYTE_GRAY:
        if (widthE > 0) std::memcpy(toL, fromL, static_cast<size_t>(widthE));
        break;
      case egr_SHORT_555_RGB:
      case egr_SHORT_565_RGB:
        for (int32 x = 0; x < widthE; ++x) {
          uint16 pL;
          std::memcpy(&pL, fromL + 2 * static_cast<int64>(x), 2);
          const uint32 p32L = pL;
          // Applies the luminance weights to the packed fields without unpacking them to full
          // bytes. A field masked in its upper bit position uses the plain weight; a field in the
          // low five bits uses eight times the weight, as in 59768 = 8 * 7471 and 156768 = 8 *
          // 19596. The missing low bits stay 0, so white does not reach 255: 0x7FFF gives 248 and
          // 0xFFFF in 5-6-5 gives 250.
          toL[x] = static_cast<uint8>(
              typeL == egr_SHORT_555_RGB
                  ? ((p32L >> 7 & 0xF8) * 19596 + (p32L >> 2 & 0xF8) * 38469 +
                     (p32L & 0x1F) * 59768 + 32768) >> 16
                  : ((p32L >> 11) * 156768 + (p32L >> 3 & 0xFC) * 38469 +
                     (p32L & 0x1F) * 59768 + 32768) >> 16);
        }
        break;
      case egr_LONG_RGB:
      case egr_LONG_ARGB:
        for (int32 x = 0; x < widthE; ++x) {
          // The bytes lie in the order blue, green, red, and the fourth is ignored.
          const uint8* pL = fromL + 4 * static_cast<int64>(x);
          toL[x] = byteImageLuminance(pL[2], pL[1], pL[0]);
        }
        break;
    }
  }
  return *this;
}

void eim_ByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                          int32 heightA) const {
  eim_paintRescaled(*this, graphicsA, xA, yA, widthA, heightA);
}

void eim_ByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  if (sizeE == 0) return;
  egr_Bitmap viewL;
  // The grey bitmap is given this image's own pixel array, so no export is needed. It must not be
  // used after the image is resized or destroyed, which holds here because it is local to the
  // call.
  viewL.setExternalData(dataE, egr_BYTE_GRAY, widthE, heightE, 0);
  eim_drawOnCopy(graphicsA, xA, yA, viewL,
                 "void eim_ByteImage::paint( const egr_Graphics& graphicsA, int32 xA, int32 yA ) "
                 "const");
}

void eim_ByteImage::mirrorX() { reverseRows(); }

void eim_ByteImage::mirrorY() { reverseRowOrder(); }

namespace {

// Rounds halves up: 10 and 11 give 11. The sum is formed as int, so two values of 255 do not
// overflow.
uint8 byteImageAverage(uint8 aA, uint8 bA) { return static_cast<uint8>((aA + bA + 1) >> 1); }

}  // namespace

// Works on the work image that rescale has filled, not on this image's own pixels. Without a byte
// work image there is nothing to halve and the result is 0.
int32 eim_ByteImage::halveWidth(int32 targetA) {
  auto* workL = dynamic_cast<eim_ByteImage*>(workImageE.image());
  return workL == nullptr ? 0 : eim_halveWidth(*workL, targetA, byteImageAverage);
}

int32 eim_ByteImage::halveHeight(int32 targetA) {
  auto* workL = dynamic_cast<eim_ByteImage*>(workImageE.image());
  return workL == nullptr ? 0 : eim_halveHeight(*workL, targetA, byteImageAverage);
}

ets_IntRect eim_ByteImage::rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                                   int32 heightA) {
  static const char* const signatureL =
      "ets_IntRect eim_ByteImage::rescale( const eim_Image& imageA, const ets_IntRect& rectA, "
      "int32 widthA, int32 heightA )";
  eim_checkSection(signatureL, rectA);
  eim_checkTargetSize(signatureL, widthA, heightA);
  // An empty rectangle has no pixels to scale, so the target size is still honoured but filled
  // with 0. This test comes before the one for an empty target, which gives a 0 x 0 image.
  if (rectA.isEmpty()) {
    size(widthA, heightA);
    fill(0);
    return rectA;
  }
  if (widthA == 0 || heightA == 0) {
    size(0, 0);
    return rectA;
  }
  // The section is copied to the work image before this image is resized, so imageA may be this
  // image. An unsupported source makes the copy throw while the pixels here are still untouched.
  eim_ByteImage& workL = work();
  workL.copy(imageA, rectA);
  return eim_rescaleFromWork(
      workL, *this, rectA, widthA, heightA, byteImageAverage,
      [](const uint8* upperA, const uint8* lowerA, const eim_RescaleTap& cA, float fyA) {
        // Blends two neighbours in the upper and the lower row by fxL, then the two results by
        // fyA, and truncates. With 10 and 20 above, 30 and 40 below, fxL = 0.5 and fyA = 0.25, the
        // rows give 15 and 35 and the pixel is 15 * 0.75 + 35 * 0.25 = 20.
        const float fxL = cA.weightE;
        return eim_truncLowByte(((1 - fxL) * upperA[cA.firstE] + fxL * upperA[cA.secondE]) * (1 - fyA) +
                                ((1 - fxL) * lowerA[cA.firstE] + fxL * lowerA[cA.secondE]) * fyA);
      });
}

void eim_ByteImage::rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) {
  const auto* byteL =
      imageA.isA(staticClassId()) ? dynamic_cast<const eim_ByteImage*>(&imageA) : nullptr;
  if (byteL == nullptr) throw ert_Error("rotate: only eim_ByteImage allowed as first argument");
  eim_ByteImage copyL;
  // The copy has to be made before the sizing below, which may replace the pixel array.
  const eim_ByteImage& sourceL = byteImageOwnSource(*byteL, *this, copyL);
  const int32 widthL = sourceL.widthE;
  const int32 heightL = sourceL.heightE;
  size(widthL, heightL);
  // Must stay ahead of the clamps: with a width or height of 0 their upper limit would be -1,
  // below the lower one, which std::clamp does not allow.
  if (widthL == 0 || heightL == 0) return;
  // A centre outside the image is moved to the nearest pixel inside it, so xA = -5 becomes 0.
  const float cxL = static_cast<float>(std::clamp(xA, 0, widthL - 1));
  const float cyL = static_cast<float>(std::clamp(yA, 0, heightL - 1));
  // Interpolated values are truncated here, while the warps round them to nearest.
  eim_rotatePeriodic(sourceL, *this, angleA, cxL, cyL,
                     [](float valueA) { return eim_truncLowByte(valueA); });
}

void eim_ByteImage::warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                         int32 heightA) {
  const auto* byteL =
      imageA.isA(staticClassId()) ? dynamic_cast<const eim_ByteImage*>(&imageA) : nullptr;
  eim_ByteImage copyL;
  const eim_ByteImage* sourceL = byteL;
  if (byteL != nullptr) {
    sourceL = &byteImageOwnSource(*byteL, *this, copyL);
  } else if (imageA.isA(byteImageRgbClassId())) {
    // The assignment turns the RGB pixels into luminance, so one sampling loop serves both kinds.
    // The result is a separate image, which makes a further copy unnecessary.
    copyL = imageA;
    sourceL = &copyL;
  } else {
    throw ert_Error("warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument");
  }
  size(widthA, heightA);
  if (sourceL->widthE == 0 || sourceL->heightE == 0) {
    fill(0);
    return;
  }
  // altA leads from source to target. The loop walks over the target and asks where each pixel
  // comes from, which needs the inverse; stepping over the source instead could leave gaps in the
  // target.
  const ets_Float2DAlt inverseL = altA.inverted();
  const ets_Float2DMat& mL = inverseL.matE;
  for (int32 j = 0; j < heightA; ++j) {
    // Start of row j in the source, at i = 0. Each step to the right then adds the first matrix
    // column instead of multiplying again. If altA enlarges by 2, the inverse has a11E = 0.5 and
    // target column 3 samples x = 1.5. The start is computed afresh for each row, so rounding
    // errors do not build up from row to row.
    float xL = mL.a12E * static_cast<float>(j) + inverseL.vecE.xE;
    float yL = mL.a22E * static_cast<float>(j) + inverseL.vecE.yE;
    uint8* toL = row(j);
    for (int32 i = 0; i < widthA; ++i) {
      toL[i] = byteImageSample(*sourceL, xL, yL);
      xL += mL.a11E;
      yL += mL.a21E;
    }
  }
}

void eim_ByteImage::warpInverse(const eim_Image& imageA, const ets_VectorMap2D& mapA,
                                int32 widthA, int32 heightA) {
  const auto* byteL =
      imageA.isA(staticClassId()) ? dynamic_cast<const eim_ByteImage*>(&imageA) : nullptr;
  if (byteL == nullptr) {
    throw ert_Error("warpInverse: only eim_ByteImage allowed as first argument");
  }
  eim_ByteImage copyL;
  // Saves the pixels when source and target are one image, since the sizing comes next.
  const eim_ByteImage& sourceL = byteImageOwnSource(*byteL, *this, copyL);
  size(widthA, heightA);
  if (sourceL.widthE == 0 || sourceL.heightE == 0) {
    fill(0);
    return;
  }
  ets_Float2DVec atL;
  for (int32 y = 0; y < heightA; ++y) {
    uint8* toL = row(y);
    for (int32 x = 0; x < widthA; ++x) {
      // mapA already leads from target to source, so it is applied directly, without the inversion
      // that warp needs.
      mapA.map(ets_Float2DVec(static_cast<float>(x), static_cast<float>(y)), atL);
      toL[x] = byteImageSample(sourceL, atL.xE, atL.yE);
    }
  }
}

esm_OutStream& eim_ByteImage::write(esm_OutStream& outA) const {
  const esm_IOType ioTypeL = outA.ioType();
  // The range test relies on the bitmap formats lying together in esm_IOType, from TIFF to PPM.
  // read uses the same test, so both take the bitmap path for the same streams.
  if (ioTypeL >= esm_IO_TIFF && ioTypeL <= esm_IO_PPM) {
    // A PPM file holds colour pixels. A PPM stream gets a colour PPM of the
    // grey pixels, where it could get the binary object form: reading from a
    // PPM stream reads a bitmap, so the object form written there could
    // never be read back.
    egr_Bitmap bitmapL;
    bitmapL.create(ioTypeL == esm_IO_PPM ? egr_LONG_RGB : egr_BYTE_GRAY, widthE, heightE, 2);
    exportBitmap(bitmapL);
    bitmapL.write(outA);
    return outA;
  }
  // The object form starts with the base part and the version. The version tells read whether a
  // compression type follows, so a change of the layout needs a new version number.
  ebs_Object::write(outA);
  ebs_version(outA, classId(), byteImageVersion, false);
  if (outA.ascii()) {
    // The labels here must match the strings that read checks. The text form records the
    // compression type but writes the pixels as plain numbers in either case.
    outA.write("compression type = ");
    outA << compressionTypeE;
    outA.write("\nwidth = ");
    outA.write(widthE);
    outA.write("\nheight = ");
    outA.write(heightE);
    outA.write("\n");
    std::string lineL;
    // Room for the longest entry, "255 ", and its terminator.
    char numberL[8];
    // Rows without pixels write nothing, however many there are.
    for (int32 y = 0; y < heightE && widthE > 0; ++y) {
      lineL.clear();
      const uint8* fromL = row(y);
      for (int32 x = 0; x < widthE; ++x) {
        std::snprintf(numberL, sizeof(numberL), "%u ", static_cast<unsigned>(fromL[x]));
        lineL += numberL;
      }
      lineL += '\n';
      outA.write(lineL.c_str());
    }
    return outA;
  }
  // The packed form keeps its sizes in 16 bits; larger images are stored
  // plain.
  const bool packedL = compressionTypeE == eim_4x4_PATCH && widthE <= INT16_MAX &&
                       heightE <= INT16_MAX;
  // This byte tells read which of the two layouts follows. It gives the form really used, so an
  // oversized image set to the packed type is marked as uncompressed.
  outA.write(static_cast<uint8>(packedL ? eim_4x4_PATCH : eim_UNCOMPRESSED));
  if (packedL) return writeCompressed(outA, eim_4x4_PATCH);
  outA.write(widthE);
  outA.write(heightE);
  // A short write is reported, where its count could go unchecked: the
  // stored image would end short, with no word, and a reader would take the
  // next object's bytes for pixels.
  if (sizeE > 0 && outA.write(dataE, 1, sizeE) != sizeE) {
    throw ert_Error(
        "esm_OutStream& eim_ByteImage::write( esm_OutStream& outA ) const: could not write the "
        "pixels");
  }
  return outA;
}

esm_OutStream& eim_ByteImage::writeCompressed(esm_OutStream& outA,
                                              eim_CompressionType compressionTypeA) const {
  static const char* const signatureL =
      "esm_OutStream& eim_ByteImage::writeCompressed( esm_OutStream& outA, eim_CompressionType "
      "compressionTypeA ) const";
  // write avoids this case by choosing the plain form, so the error concerns direct callers.
  // Without it the casts below would cut the sizes to 16 bits.
  if (widthE > INT16_MAX || heightE > INT16_MAX) {
    throw ert_RangeError("%s: size %i x %i does not fit the 16-bit sizes of the packed form",
                         signatureL, widthE, heightE);
  }
  outA.write(static_cast<int16>(widthE));
  outA.write(static_cast<int16>(heightE));
  if (compressionTypeA != eim_4x4_PATCH) {
    ebs_String nameL;
    nameL << compressionTypeA;
    throw ert_Error("%s : unsupported compression type '%s'", signatureL, nameL.cStr());
  }
  ert_TmplArr<uint8> codeL;
  eim_encode4x4Patches(dataE, widthE, heightE, codeL);
  // The length precedes the block data because the size of the code does not follow from the image
  // size alone; the reader needs it to know how much to fetch.
  outA.write(codeL.sizeE);
  // A short write is reported, where its count could go unchecked: the
  // stored image would end short, with no word, and a reader would take the
  // next object's bytes for pixels.
  if (codeL.sizeE > 0 && outA.write(codeL.dataE, 1, codeL.sizeE) != codeL.sizeE) {
    throw ert_Error("%s: could not write the block data", signatureL);
  }
  return outA;
}

esm_InStream& eim_ByteImage::readCompressed(esm_InStream& inA) {
  static const char* const signatureL =
      "esm_InStream& eim_ByteImage::readCompressed( esm_InStream& inA )";
  // The type is not part of the packed data, so the caller has to set it beforehand, as read does
  // after taking the compression byte.
  if (compressionTypeE != eim_4x4_PATCH) {
    ebs_String nameL;
    nameL << compressionTypeE;
    throw ert_Error("%s: unsupported compression type '%s'", signatureL, nameL.cStr());
  }
  int16 widthL = 0, heightL = 0;
  int32 lengthL = 0;
  inA.read(widthL);
  inA.read(heightL);
  // The sizes are signed 16-bit values, so a damaged stream can yield negative ones; they must not
  // reach the block count or the sizing.
  if (widthL < 0 || heightL < 0) {
    throw ert_Error("%s: stored size %i x %i is negative", signatureL, widthL, heightL);
  }
  inA.read(lengthL);
  // Partial blocks at the right and lower edge count as whole ones: 10 x 5 pixels make 3 * 2 = 6
  // blocks.
  const int64 blocksL = static_cast<int64>((widthL + 3) / 4) * ((heightL + 3) / 4);
  const int64 leftL = ebs_bytesLeft(inA);
  // Each block takes at least 2 bytes, so 6 blocks need 12 or more. The comparison with the bytes
  // left is made before the buffer is allocated, so a damaged length cannot ask for far more than
  // the stream holds. A negative leftL skips that comparison.
  if (lengthL < 2 * blocksL || (leftL >= 0 && lengthL > leftL)) {
    throw ert_Error("%s: block data length %i does not fit %" PRId64 " blocks and the stream",
                    signatureL, lengthL, blocksL);
  }
  ert_TmplArr<uint8> codeL;
  codeL.size(lengthL);
  if (lengthL > 0 && inA.read(codeL.dataE, 1, lengthL) != lengthL) {
    throw ert_Error("%s: the block data ends early", signatureL);
  }
  // Decoding goes to a local image, so an error in the block data leaves this one unchanged.
  eim_ByteImage readL(widthL, heightL);
  eim_decode4x4Patches(codeL.dataE, lengthL, widthL, heightL, readL.dataE, signatureL);
  // The swap exchanges the types as well, so the local needs the current one.
  readL.compressionTypeE = compressionTypeE;
  swapContent(readL);
  return inA;
}

esm_InStream& eim_ByteImage::read(esm_InStream& inA) {
  const esm_IOType ioTypeL = inA.ioType();
  if (ioTypeL >= esm_IO_TIFF && ioTypeL <= esm_IO_PPM) {
    egr_Bitmap bitmapL;
    bitmapL.read(inA);
    *this = bitmapL;
    return inA;
  }
  ebs_Object::read(inA);
  int32 versionL;
  // Old binary streams hold the version as a bare 16-bit number, which has to be checked by hand;
  // the other streams go through ebs_version.
  if (ioTypeL == esm_IO_BINARY2 && inA.oldBinaryE) {
    int16 shortL = 0;
    inA.read(shortL);
    versionL = shortL;
    ebs_Version(byteImageVersion).checkNewer(ebs_Version(versionL), classId());
  } else {
    versionL = ebs_version(inA, classId(), byteImageVersion, false);
  }
  eim_ByteImage readL;
  // Text older than version 101 names no compression type, and the image then keeps the one it
  // has. The other paths below overwrite this value.
  readL.compressionTypeE = compressionTypeE;
  // Reads the sizes and checks them against the bytes left, at least one a
  // pixel.
  auto sizesL = [&](int32 widthA, int32 heightA) {
    // Must come before the sizing, so that damaged sizes are refused before memory is allocated
    // for them.
    eim_checkStoredSize(byteImageReadSignature, inA, widthA, heightA, 1);
    readL.size(widthA, heightA);
  };
  int32 widthL = 0, heightL = 0;
  if (inA.ascii()) {
    if (versionL >= 101) {
      inA.check("compression type =");
      inA >> readL.compressionTypeE;
    }
    inA.check("width =");
    inA.read(widthL);
    inA.check("height =");
    inA.read(heightL);
    sizesL(widthL, heightL);
    for (int32 i = 0; i < readL.sizeE; ++i) {
      // The pixels are written as decimal numbers, so they are read as 16-bit numbers and cut to
      // the low byte.
      int16 valueL = 0;
      inA.read(valueL);
      readL.dataE[i] = static_cast<uint8>(valueL);
    }
    swapContent(readL);
    return inA;
  }
  // Binary data older than version 101 has no compression byte unless the stream is of the BINARY2
  // kind, and is then plain. Reading the byte regardless would shift all the fields that follow.
  uint8 compressionL = eim_UNCOMPRESSED;
  if (versionL >= 101 || ioTypeL == esm_IO_BINARY2) inA.read(compressionL);
  if (compressionL == eim_4x4_PATCH) {
    // readCompressed refuses an image whose type is not set to this value.
    readL.compressionTypeE = eim_4x4_PATCH;
    readL.readCompressed(inA);
    swapContent(readL);
    return inA;
  }
  if (compressionL != eim_UNCOMPRESSED) {
    throw ert_Error("%s: compression type %u is undefined", byteImageReadSignature,
                    static_cast<unsigned>(compressionL));
  }
  readL.compressionTypeE = eim_UNCOMPRESSED;
  inA.read(widthL);
  inA.read(heightL);
  sizesL(widthL, heightL);
  // A short read throws before the swap, so half-filled pixels do not reach this image.
  if (readL.sizeE > 0 && inA.read(readL.dataE, 1, readL.sizeE) != readL.sizeE) {
    throw ert_Error("%s: could not read binary value", byteImageReadSignature);
  }
  swapContent(readL);
  return inA;
}

// Turns the pixels, row by row, into a vector with mean 0 and length 1, which removes differences
// in brightness and contrast. Pixels 1 and 3 have the mean 2, become -1 and 1 with a square sum of
// 2, and end as about -0.707 and 0.707.
ets_FloatVec eim_normVec(const eim_ByteImage& imageA) {
  const int32 countL = imageA.width() * imageA.height();
  ets_FloatVec vecL;
  vecL.size(countL);
  long double sumL = 0.0L;
  for (int32 y = 0; y < imageA.height(); ++y) {
    const uint8* rowL = imageA.row(y);
    for (int32 x = 0; x < imageA.width(); ++x) sumL += rowL[x];
  }
  // An empty image would divide by 0; it gives an empty vector.
  const long double meanL = countL > 0 ? sumL / countL : 0.0L;
  long double squaresL = 0.0L;
  int32 indexL = 0;
  for (int32 y = 0; y < imageA.height(); ++y) {
    const uint8* rowL = imageA.row(y);
    for (int32 x = 0; x < imageA.width(); ++x) {
      const long double centredL = rowL[x] - meanL;
      vecL.dataE[indexL++] = static_cast<float>(centredL);
      squaresL += centredL * centredL;
    }
  }
  // In a uniform image each centred value is 0 and there is no length to divide by, so the vector
  // stays all zeros. Callers cannot count on length 1 in that case.
  if (squaresL > 0.0L) {
    const long double inverseL = 1.0L / std::sqrt(squaresL);
    for (int32 i = 0; i < countL; ++i) vecL.dataE[i] = static_cast<float>(vecL.dataE[i] * inverseL);
  }
  return vecL;
}
