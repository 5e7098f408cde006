/*
 * Implements an image of signed 16-bit pixels: conversion from other pixel types, pixelwise
 * arithmetic, section copy, rescaling, rotation, painting and a stored form. Plain conversion and
 * arithmetic keep the low 16 bits, so large values wrap instead of saturating, while the import
 * methods first map a given range linearly onto the short range. Assignment chooses by the
 * source's image type and passes complex, RGB and segmented images on to import. Rescaling first
 * copies its section into a work image, and reading fills a local image that is swapped in at the
 * end.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"

namespace {

constexpr int32 shortImageVersion = 100;
constexpr const char* shortImageReadSignature =
    "esm_InStream& eim_ShortImage::read( esm_InStream& inA )";

// The low 16 bits of an integer; of a real value truncated toward zero,
// however large (the remainder by 2^16 is exact). NaN and the infinities
// have no integer: 0.
int16 shortLow16(int64 valueA) { return static_cast<int16>(static_cast<uint16>(valueA & 0xFFFF)); }
int16 shortTruncLow16(double valueA) {
  if (!std::isfinite(valueA)) return 0;
  // The remainder keeps the sign and stays below 65536 in magnitude, so the cast to int64 cannot
  // overflow. For example 40000.7 becomes 40000 and wraps to -25536, while -1.5 becomes -1.
  return shortLow16(static_cast<int64>(std::fmod(std::trunc(valueA), 65536.0)));
}

// Null for an image of another type, so callers use it both as the type test and as the cast.
const eim_ShortImage* shortImageOf(const eim_Image& imageA) {
  return imageA.imageType() == 11 ? dynamic_cast<const eim_ShortImage*>(&imageA) : nullptr;
}

// The scale and centre mapping [minA, maxA] onto [-32767, 32767].
struct shortRange {
  // For the range 0 to 255 midE is 127.5 and scaleE about 257, so 0 maps to -32767 and 255 to
  // 32767. The two bounds have to differ: if they are equal the scale is infinite, each product is
  // infinite or NaN, and the pixel becomes 0.
  shortRange(float minA, float maxA) : midE((minA + maxA) * 0.5f), scaleE(65534.0f / (maxA - minA)) {}
  // floor(scale × (value - mid) + 0.5), low 16 bits.
  int16 rounded(float valueA) const {
    // Values outside the range are not clamped. With the range 0 to 255 a value of 256 scales to
    // 33024, which wraps to -32512.
    return shortTruncLow16(std::floor(static_cast<double>(scaleE * (valueA - midE)) + 0.5));
  }
  float midE;
  float scaleE;
};

}  // namespace

const ebs_ClassId& eim_ShortImage::staticClassId() { return eim_classIdArr[0x16]; }

eim_ShortImage::eim_ShortImage(int32 widthA, int32 heightA) { size(widthA, heightA); }

// The reference-count base is default constructed, so the copy does not take over the count of
// imageA; only the assignment below brings in its content.
eim_ShortImage::eim_ShortImage(const eim_ShortImage& imageA)
    : ert_RefCounted(), eim_TmplArrImage<int16>() {
  operator=(imageA);
}

eim_ShortImage::eim_ShortImage(const eim_Image& imageA) { operator=(imageA); }

eim_ShortImage& eim_ShortImage::work() {
  return eim_workImage<eim_ShortImage>(workImageE);
}

eim_ShortImage& eim_ShortImage::operator=(const eim_ShortImage& imageA) {
  assignPixels(imageA);
  return *this;
}

// Byte, float and integer sources are converted pixel by pixel without scaling, and a type that no
// branch accepts throws before this image is touched.
eim_Image& eim_ShortImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  if (const eim_ShortImage* shortL = shortImageOf(imageA)) return *this = *shortL;
  auto convertL = [&](const auto& fromA, auto convertA) -> eim_Image& {
    // Sizing has to come first, because the loop runs over this image's own sizeE and expects
    // fromA to hold as many pixels.
    size(imageA.width(), imageA.height());
    for (int32 i = 0; i < sizeE; ++i) dataE[i] = convertA(fromA.dataE[i]);
    return *this;
  };
  if (const auto* bytesL = eim_pixelArrOfType<uint8>(imageA, 1)) {
    return convertL(*bytesL, [](uint8 valueA) { return static_cast<int16>(valueA); });
  }
  // The fraction is dropped toward zero, and NaN or infinite pixels become 0.
  if (const auto* floatsL = eim_pixelArrOfType<float>(imageA, 2)) {
    return convertL(*floatsL, [](float valueA) { return shortTruncLow16(valueA); });
  }
  // An integer pixel of 70000 arrives as 4464, its low 16 bits.
  if (const auto* intsL = eim_pixelArrOfType<int32>(imageA, 10)) {
    return convertL(*intsL, [](int32 valueA) { return shortLow16(valueA); });
  }
  // The bounds -32767 and 32767 give a centre of 0 and a scale of 1, so import leaves the values
  // unscaled in these three cases. A complex pixel yields its truncated magnitude, an RGB pixel
  // the weighted grey of channel 4, and a segmented image its Y pixels.
  if (imageA.imageType() == 3) return import(imageA, ebs_CMPL_ABS, -32767, 32767);
  if (imageA.imageType() == 6) return import(imageA, 4, -32767, 32767);
  if (imageA.imageType() == 9) return import(imageA, -32767, 32767);
  throw ert_Error(
      "eim_Image& eim_ShortImage::operator=( const eim_Image& imageA ): attempt to copy an "
      "unknown type");
}

bool eim_ShortImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const eim_ShortImage* shortL = shortImageOf(imageA);
  // Width and height are compared one by one, so a 2 by 3 image differs from a 3 by 2 image with
  // the same pixels. The size tests also keep std::equal from reading past the end of the other
  // array.
  return shortL != nullptr && shortL->widthE == widthE && shortL->heightE == heightE &&
         std::equal(dataE, dataE + sizeE, shortL->dataE);
}

namespace {

// Pixel by pixel with a byte, float, integer or short operand; the
// operation on the 16-bit patterns (|floatA| for a float operand).
template <class Operation, class FloatOperation>
void shortArithmetic(eim_ShortImage& imageA, const eim_Image& otherA, const char* nameA,
                     const char* verbA, Operation operationA, FloatOperation floatA) {
  // Tested before the first pixel changes, so operands of different size leave the image as it
  // was.
  if (otherA.width() != imageA.widthE || otherA.height() != imageA.heightE) {
    throw ert_RangeError("eim_Image& eim_ShortImage::%s( const eim_Image& imageA ): sizes do not fit",
                         nameA);
  }
  auto applyL = [&](const auto& arrA, auto toWordA) {
    for (int32 i = 0; i < imageA.sizeE; ++i) {
      // Working on unsigned words makes overflow wrap: 32767 plus 1 gives the pattern of -32768.
      imageA.dataE[i] = static_cast<int16>(operationA(static_cast<uint16>(imageA.dataE[i]),
                                                      toWordA(arrA.dataE[i])));
    }
  };
  if (const auto* bytesL = eim_pixelArrOfType<uint8>(otherA, 1)) {
    applyL(*bytesL, [](uint8 valueA) { return static_cast<uint16>(valueA); });
  } else if (const auto* floatsL = eim_pixelArrOfType<float>(otherA, 2)) {
    // Float operands take a path of their own because a product needs their fraction: 3 times 0.5
    // gives 1, but 0 if the operand were cut to a word first.
    for (int32 i = 0; i < imageA.sizeE; ++i) {
      imageA.dataE[i] = floatA(imageA.dataE[i], floatsL->dataE[i]);
    }
  } else if (const auto* intsL = eim_pixelArrOfType<int32>(otherA, 10)) {
    // Cutting the operand to 16 bits loses nothing, since the low 16 bits of a sum, difference or
    // product depend only on the low 16 bits of its operands.
    applyL(*intsL, [](int32 valueA) { return static_cast<uint16>(valueA); });
  } else if (const auto* shortsL = eim_pixelArrOfType<int16>(otherA, 11)) {
    // The operand may be this same image, as each step reads both words at one index before it
    // writes there.
    applyL(*shortsL, [](int16 valueA) { return static_cast<uint16>(valueA); });
  } else {
    throw ert_Error("eim_Image& eim_ShortImage::%s( const eim_Image& imageA ): attempt to %s an "
                    "unknown type",
                    nameA, verbA);
  }
}

}  // namespace

eim_Image& eim_ShortImage::operator+=(const eim_Image& imageA) {
  shortArithmetic(
      *this, imageA, "operator+=", "add", [](uint16 aA, uint16 bA) { return static_cast<uint16>(aA + bA); },
      [](int16 aA, float bA) {
        // The operand is truncated before the addition, so adding 0.5 changes nothing however
        // often it is repeated. NaN and the infinities count as 0.
        return static_cast<int16>(static_cast<uint16>(static_cast<uint16>(aA) +
                                                      static_cast<uint16>(shortTruncLow16(bA))));
      });
  return *this;
}

eim_Image& eim_ShortImage::operator-=(const eim_Image& imageA) {
  shortArithmetic(
      *this, imageA, "operator-=", "subtract",
      [](uint16 aA, uint16 bA) { return static_cast<uint16>(aA - bA); },
      [](int16 aA, float bA) {
        // Truncation again comes first: 5 minus 2.7 gives 3, because 2.7 is taken as 2.
        return static_cast<int16>(static_cast<uint16>(static_cast<uint16>(aA) -
                                                      static_cast<uint16>(shortTruncLow16(bA))));
      });
  return *this;
}

eim_Image& eim_ShortImage::operator*=(const eim_Image& imageA) {
  // The word product is formed in uint32, because two uint16 factors would otherwise be promoted
  // to signed int, which 65535 times 65535 overflows. 300 times 300 is 90000 and leaves 24464. A
  // float product is truncated after the multiplication, not before it.
  shortArithmetic(
      *this, imageA, "operator*=", "multiply with",
      [](uint16 aA, uint16 bA) { return static_cast<uint16>(static_cast<uint32>(aA) * bA); },
      [](int16 aA, float bA) { return shortTruncLow16(static_cast<float>(aA) * bA); });
  return *this;
}

void eim_ShortImage::fill(int16 valueA) { std::fill(dataE, dataE + sizeE, valueA); }

// Takes the real part, the imaginary part or the magnitude of each pixel and maps it from minA to
// maxA onto the short range. The source holds either cartesian values or magnitude and phase, and
// exactly one of the two pointers is set once the first check has passed.
eim_ShortImage& eim_ShortImage::import(const eim_Image& imageA, ebs_CmplConvType typeA, float minA,
                                       float maxA) {
  static const char* const signatureL =
      "eim_ShortImage& eim_ShortImage::import( const eim_Image& imageA, ebs_CmplConvType typeA, "
      "float minA, float maxA )";
  const auto* complexL = eim_pixelArrOfType<ebs_Complex>(imageA, 3);
  const auto* absPhaseL = eim_pixelArrOfType<ebs_AbsPhase>(imageA, 4);
  if (complexL == nullptr && absPhaseL == nullptr) {
    throw ert_Error("%s: only complex valued images allowed", signatureL);
  }
  if (typeA != ebs_CMPL_REAL && typeA != ebs_CMPL_IMAG && typeA != ebs_CMPL_ABS) {
    throw ert_Error("%s: wrong conversion type", signatureL);
  }
  const shortRange rangeL(minA, maxA);
  // Sizing waits until source and conversion type have been accepted, so a refused call leaves
  // this image unchanged.
  size(imageA.width(), imageA.height());
  for (int32 i = 0; i < sizeE; ++i) {
    if (complexL != nullptr) {
      const ebs_Complex& cL = complexL->dataE[i];
      const float valueL = typeA == ebs_CMPL_REAL   ? cL.reE
                           : typeA == ebs_CMPL_IMAG ? cL.imE
                                                    : std::sqrt(cL.reE * cL.reE + cL.imE * cL.imE);
      // Cartesian pixels are truncated toward zero, while the magnitude and phase branch rounds to
      // nearest: with scale 1 and centre 0 a value of 2.7 gives 2 here and 3 there.
      dataE[i] = shortTruncLow16(rangeL.scaleE * (valueL - rangeL.midE));
    } else {
      const ebs_AbsPhase& aL = absPhaseL->dataE[i];
      const float valueL = typeA == ebs_CMPL_REAL   ? aL.absE * ebs_phaseCos(aL.phaseE)
                           : typeA == ebs_CMPL_IMAG ? aL.absE * ebs_phaseSin(aL.phaseE)
                                                    : aL.absE;
      dataE[i] = shortTruncLow16(std::floor(static_cast<double>((valueL - rangeL.midE) * rangeL.scaleE) + 0.5));
    }
  }
  return *this;
}

eim_ShortImage& eim_ShortImage::import(const eim_Image& imageA, int32 channelA, float minA,
                                       float maxA) {
  const auto* rgbL = eim_pixelArrOfType<ebs_RGBByte>(imageA, 6);
  if (rgbL == nullptr) {
    throw ert_Error(
        "eim_ShortImage& eim_ShortImage::import( const eim_RGBByteImage& imageA, int32 channelA, "
        "float minA, float maxA ): only RGB images allowed");
  }
  const shortRange rangeL(minA, maxA);
  size(imageA.width(), imageA.height());
  if (channelA < 1 || channelA > 4) return *this;
  for (int32 i = 0; i < sizeE; ++i) {
    const ebs_RGBByte& pL = rgbL->dataE[i];
    // Channels 1, 2 and 3 pick blue, green and red, and 4 a weighted grey. The weights add up to
    // 65536, so white stays 255 after the shift, and 32768 adds the half for rounding. Pure red of
    // 255 gives 76.
    const int32 valueL = channelA == 1   ? pL.bE
                         : channelA == 2 ? pL.gE
                         : channelA == 3 ? pL.rE
                                         : (19596 * pL.rE + 38469 * pL.gE + 7471 * pL.bE + 32768) >> 16;
    dataE[i] = rangeL.rounded(static_cast<float>(valueL));
  }
  return *this;
}

eim_ShortImage& eim_ShortImage::import(const eim_Image& imageA, float minA, float maxA) {
  const auto* segmL =
      imageA.imageType() == 9 ? dynamic_cast<const eim_SegmLCByteImage*>(&imageA) : nullptr;
  if (segmL == nullptr) {
    throw ert_Error(
        "eim_ShortImage& eim_ShortImage::import( const eim_SegmLCByteImage& imageA, float minA, "
        "float maxA ): only segmented luminance/chrominance images allowed");
  }
  const shortRange rangeL(minA, maxA);
  // The Y image alone supplies both the size and the pixels; nothing else of the segmented image
  // enters the result.
  const eim_ByteImage& yL = segmL->yImage();
  size(yL.widthE, yL.heightE);
  for (int32 i = 0; i < sizeE; ++i) dataE[i] = rangeL.rounded(static_cast<float>(yL.dataE[i]));
  return *this;
}

void eim_ShortImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                          const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "void eim_ShortImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
      "ets_IntRect& sectionA )";
  eim_checkSection(signatureL, sectionA);
  // An empty source is no error and changes nothing. This test precedes the identity test, so even
  // an empty image copied onto itself returns quietly.
  if (imageA.size() == 0) return;
  if (&imageA == this) {
    throw ert_Error("%s: destination and source is the same image", signatureL);
  }
  // A placement that misses the image is reported by a message, not thrown, and the caller goes on
  // with unchanged pixels. It is decided before the source type is looked at, so an unsupported
  // type passes here without an exception too.
  if (eim_placementMisses(xA, yA, sectionA, widthE, heightE)) {
    ebs_printf("%s: no section shared by destination and source rectangle", signatureL);
    return;
  }
  if (const eim_ShortImage* shortL = shortImageOf(imageA)) {
    eim_copyRepeatingEdges(*this, xA, yA, *shortL, sectionA);
    return;
  }
  // Byte and float sources through a short copy of the rows and columns
  // the section reaches.
  if (eim_pixelArrOfType<uint8>(imageA, 1) == nullptr && eim_pixelArrOfType<float>(imageA, 2) == nullptr) {
    throw ert_Error("%s: source image type unknown", signatureL);
  }
  // The temporary converts the source through the assignment operator, so float pixels are
  // truncated and wrapped just as they are there. The conversion covers the whole source image,
  // whatever the size of the section.
  eim_copyRepeatingEdges(*this, xA, yA, eim_ShortImage(imageA), sectionA);
}

void eim_ShortImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "eim_ShortImage::copy( const eim_Image&, const ets_IntRect& )";
  // Must come before the resizing below, which would change the source if both were one image.
  if (&imageA == this) {
    throw ert_Error("%s: destination and source is the same image", signatureL);
  }
  eim_checkSection(signatureL, sectionA);
  sizeToSection(signatureL, sectionA);
  // The image now has the size of the section, so the section's corner belongs at 0, 0.
  copy(0, 0, imageA, sectionA);
}

ets_IntRect eim_ShortImage::rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                                    int32 heightA) {
  static const char* const signatureL =
      "ets_IntRect eim_ShortImage::rescale( const eim_Image& imageA, const ets_IntRect& rectA, "
      "int32 widthA, int32 heightA )";
  eim_checkSection(signatureL, rectA);
  eim_checkTargetSize(signatureL, widthA, heightA);
  // An empty section gives a zero-filled image of the requested size, and the source is not looked
  // at.
  if (rectA.isEmpty()) {
    size(widthA, heightA);
    fill(0);
    return rectA;
  }
  // If either target side is 0 both become 0, so the result is 0 by 0 and not, say, 0 by 50.
  if (widthA == 0 || heightA == 0) {
    size(0, 0);
    return rectA;
  }
  eim_ShortImage& workL = work();
  // The section is taken out before the target is rescaled, so imageA may be this image itself.
  // Sources are limited to the types that copy accepts.
  workL.copy(imageA, rectA);
  // The first function averages two pixels in int, so the sum cannot overflow, and rounds halves
  // up: 3 and 4 give 4, -3 and -4 give -3. The second blends four pixels, two columns from each of
  // two rows.
  return eim_rescaleFromWork(
      workL, *this, rectA, widthA, heightA,
      [](int16 aA, int16 bA) { return static_cast<int16>((aA + bA + 1) >> 1); },
      [](const int16* upperA, const int16* lowerA, const eim_RescaleTap& cA, float fyA) {
        // The columns are blended by fxL within each row, then the rows by fyA. The result is
        // truncated toward zero: 10 and 13 at half weight in a single row give 11.5 and are stored
        // as 11.
        const float fxL = cA.weightE;
        return static_cast<int16>((1 - fyA) * ((1 - fxL) * upperA[cA.firstE] + fxL * upperA[cA.secondE]) +
                                  fyA * ((1 - fxL) * lowerA[cA.firstE] + fxL * lowerA[cA.secondE]));
      });
}

void eim_ShortImage::rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) {
  const eim_ShortImage* shortL = shortImageOf(imageA);
  if (shortL == nullptr) throw ert_Error("rotate: only eim_ShortImage allowed as first argument");
  // The centre may lie on the far edge, as xA equal to the width or yA equal to the height is
  // accepted.
  if (xA < 0 || xA > shortL->widthE || yA < 0 || yA > shortL->heightE) {
    throw ert_NotImplementedError("rotate: rotation center not within image : not implemented ");
  }
  // A private copy is needed because the rotation reads source pixels while it writes this image,
  // and imageA may be this image.
  const eim_ShortImage sourceL(*shortL);
  size(sourceL.widthE, sourceL.heightE);
  if (sizeE == 0) return;
  eim_rotatePeriodic(sourceL, *this, angleA, static_cast<float>(xA), static_cast<float>(yA),
                     [](float valueA) { return static_cast<int16>(valueA); });
}

void eim_ShortImage::mirrorX() { reverseRows(); }

void eim_ShortImage::mirrorY() { reverseRowOrder(); }

void eim_ShortImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                           int32 heightA) const {
  eim_paintRescaled(*this, graphicsA, xA, yA, widthA, heightA);
}

void eim_ShortImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  if (sizeE == 0) return;
  // The drawing is done by a temporary byte image, so the short pixels themselves stay unchanged.
  eim_ByteImage greyL;
  greyL.import(*this, 0, 255);
  greyL.paint(graphicsA, xA, yA);
}

esm_OutStream& eim_ShortImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), shortImageVersion, false);
  if (outA.ascii()) {
    eim_writeStoredSizes(outA, widthE, heightE);
    std::string lineL;
    // Eight characters are just enough for the longest entry, "-32768 ", which takes seven and the
    // terminating zero.
    char numberL[8];
    // Rows without pixels write nothing, however many there are.
    for (int32 y = 0; y < heightE && widthE > 0; ++y) {
      lineL.clear();
      const int16* fromL = row(y);
      for (int32 x = 0; x < widthE; ++x) {
        std::snprintf(numberL, sizeof(numberL), "%d ", static_cast<int>(fromL[x]));
        lineL += numberL;
      }
      lineL += '\n';
      outA.write(lineL.c_str());
    }
    return outA;
  }
  // The sizes go ahead of the pixels in both forms, since read needs them to make its image before
  // it can take any pixel.
  eim_writeStoredSizes(outA, widthE, heightE);
  // The pixels as they lie in memory (little-endian).
  const int64 bytesL = 2 * static_cast<int64>(sizeE);
  // A short write is reported, where its count could go unchecked: the
  // stored image would end short, with no word, and a reader would take the
  // next object's bytes for pixels.
  if (bytesL > 0 && outA.write(dataE, 1, bytesL) != bytesL) {
    throw ert_Error(
        "esm_OutStream& eim_ShortImage::write( esm_OutStream& outA ) const: could not write the "
        "pixels");
  }
  return outA;
}

esm_InStream& eim_ShortImage::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), shortImageVersion, false);
  int32 widthL = 0, heightL = 0;
  eim_readStoredSizes(shortImageReadSignature, inA, 2, widthL, heightL);
  eim_ShortImage readL(widthL, heightL);
  // The binary read counts pixels of two bytes where write counts single bytes, so its result is
  // compared with sizeE. An image without pixels skips the call.
  if (inA.ascii()) {
    for (int32 i = 0; i < readL.sizeE; ++i) inA.read(readL.dataE[i]);
  } else if (readL.sizeE > 0 && inA.read(readL.dataE, 2, readL.sizeE) != readL.sizeE) {
    throw ert_Error("%s: could not read binary value", shortImageReadSignature);
  }
  // Swapped in only after the last pixel has arrived, so a throw further up leaves this image with
  // its old pixels. After the swap readL holds those and releases them on return.
  swapPixels(readL);
  return inA;
}
