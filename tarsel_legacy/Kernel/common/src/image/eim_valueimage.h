// The pixel conversions between the value images (byte, float, complex,
// magnitude/phase, integer): a real value becomes an integer truncated
// toward zero (saturated, NaN 0), complex and magnitude/phase values become
// real by their magnitude, a real value becomes complex with imaginary
// part 0 and magnitude/phase with its absolute value and phase 0; and the
// typed visit of a source image's pixel array.
#ifndef TARSEL_IMAGE_EIM_VALUEIMAGE_H_
#define TARSEL_IMAGE_EIM_VALUEIMAGE_H_

#include <cmath>
#include <string>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

// The real value of a pixel.
inline double eim_realOf(uint8 valueA) { return valueA; }
inline double eim_realOf(float valueA) { return valueA; }
inline double eim_realOf(int32 valueA) { return valueA; }
inline double eim_realOf(const ebs_Complex& valueA) { return ebs_magnitude(valueA); }
inline double eim_realOf(const ebs_AbsPhase& valueA) { return valueA.absE; }

// A pixel in the element type |To|.
template <class To>
struct eim_PixelAs;

template <>
struct eim_PixelAs<int32> {
  static int32 of(int32 valueA) { return valueA; }
  static int32 of(uint8 valueA) { return valueA; }
  template <class From>
  static int32 of(const From& valueA) {
    return ebs_saturatingCast<int32>(eim_realOf(valueA));
  }
};

template <>
struct eim_PixelAs<float> {
  static float of(float valueA) { return valueA; }
  template <class From>
  static float of(const From& valueA) {
    return static_cast<float>(eim_realOf(valueA));
  }
};

template <>
struct eim_PixelAs<ebs_Complex> {
  static ebs_Complex of(const ebs_Complex& valueA) { return valueA; }
  static ebs_Complex of(const ebs_AbsPhase& valueA) { return ebs_complexFromAbsPhase(valueA); }
  template <class From>
  static ebs_Complex of(const From& valueA) {
    return {static_cast<float>(eim_realOf(valueA)), 0.0f};
  }
};

template <>
struct eim_PixelAs<ebs_AbsPhase> {
  static ebs_AbsPhase of(const ebs_AbsPhase& valueA) { return valueA; }
  static ebs_AbsPhase of(const ebs_Complex& valueA) {
    return {static_cast<float>(ebs_magnitude(valueA)), ebs_phaseAtan2(valueA.reE, valueA.imE)};
  }
  template <class From>
  static ebs_AbsPhase of(const From& valueA) {
    return {static_cast<float>(std::fabs(eim_realOf(valueA))), 0};
  }
};

// The source image types of the value images, one bit per type.
constexpr uint32 eim_byteType = 1u << 1;
constexpr uint32 eim_floatType = 1u << 2;
constexpr uint32 eim_complexType = 1u << 3;
constexpr uint32 eim_absPhaseType = 1u << 4;
constexpr uint32 eim_intType = 1u << 10;

// Calls visitA(pixels) with the pixel array of |imageA| (all its pixels)
// when its image type is among |typesA|; false, without a call, otherwise.
template <class Visit>
bool eim_visitPixels(const eim_Image& imageA, uint32 typesA, Visit visitA) {
  const int32 typeL = imageA.imageType();
  if (typeL < 0 || typeL > 31 || ((typesA >> typeL) & 1u) == 0) return false;
  auto visitTypedL = [&](const auto* arrA) {
    if (arrA == nullptr) return false;
    visitA(*arrA);
    return true;
  };
  switch (typeL) {
    case 1:
      return visitTypedL(eim_pixelArrOfType<uint8>(imageA, 1));
    case 2:
      return visitTypedL(eim_pixelArrOfType<float>(imageA, 2));
    case 3:
      return visitTypedL(eim_pixelArrOfType<ebs_Complex>(imageA, 3));
    case 4:
      return visitTypedL(eim_pixelArrOfType<ebs_AbsPhase>(imageA, 4));
    case 10:
      return visitTypedL(eim_pixelArrOfType<int32>(imageA, 10));
    default:
      return false;
  }
}

// |destA| takes the size of |imageA| and its pixels converted, when its
// type is among |typesA|; false, leaving |destA| as it was, otherwise.
template <class Element>
bool eim_assignConverted(eim_TmplArrImage<Element>& destA, const eim_Image& imageA,
                         uint32 typesA) {
  return eim_visitPixels(imageA, typesA, [&](const auto& arrA) {
    destA.size(imageA.width(), imageA.height());
    for (int32 i = 0; i < destA.sizeE; ++i) destA.dataE[i] = eim_PixelAs<Element>::of(arrA.dataE[i]);
  });
}

// Pixel by pixel with |imageA| of the same size, when its type is among
// |typesA|: each pixel becomes combineA(pixel, source pixel).
template <class Element, class Combine>
bool eim_combinePixels(eim_TmplArrImage<Element>& destA, const eim_Image& imageA, uint32 typesA,
                       Combine combineA) {
  return eim_visitPixels(imageA, typesA, [&](const auto& arrA) {
    for (int32 i = 0; i < destA.sizeE; ++i) destA.dataE[i] = combineA(destA.dataE[i], arrA.dataE[i]);
  });
}

// The arithmetic of the value images with |imageA| of the same size (else
// ert_RangeError "eim_Image& <classA>::<operatorA>( const eim_Image& imageA
// ): sizes do not fit") and of a type among |typesA| (else ert_Error "...:
// attempt to <verbA> an unknown type"): each pixel becomes
// combineA(pixel, source pixel).
template <class Element, class Combine>
void eim_valueArithmetic(eim_TmplArrImage<Element>& destA, const eim_Image& imageA, uint32 typesA,
                         const char* classA, const char* operatorA, const char* verbA,
                         Combine combineA) {
  if (imageA.width() != destA.widthE || imageA.height() != destA.heightE) {
    throw ert_RangeError("eim_Image& %s::%s( const eim_Image& imageA ): sizes do not fit", classA,
                         operatorA);
  }
  if (!eim_combinePixels(destA, imageA, typesA, combineA)) {
    throw ert_Error("eim_Image& %s::%s( const eim_Image& imageA ): attempt to %s an unknown type",
                    classA, operatorA, verbA);
  }
}

// The placed copy of the value images: the section of |imageA| (of a type
// among |typesA|) converted and written with its corner at (x, y) of
// |destA|, the source's edge pixels repeated beyond it. A source without
// pixels copies nothing. Throws ert_Error "<samePrefixA>: destination and
// source is the same image", "<missPrefixA>: no section shared by
// destination and source rectangle" and "<typePrefixA>: source image type
// unknown".
template <class Image>
void eim_placedCopy(Image& destA, int32 xA, int32 yA, const eim_Image& imageA,
                    const ets_IntRect& sectionA, uint32 typesA, const char* samePrefixA,
                    const char* missPrefixA, const char* typePrefixA) {
  eim_checkSection(samePrefixA, sectionA);
  if (imageA.size() == 0) return;
  if (&imageA == &destA) {
    throw ert_Error("%s: destination and source is the same image", samePrefixA);
  }
  if (eim_placementMisses(xA, yA, sectionA, destA.widthE, destA.heightE)) {
    throw ert_Error("%s: no section shared by destination and source rectangle", missPrefixA);
  }
  if (const Image* sameL =
          imageA.imageType() == destA.imageType() ? dynamic_cast<const Image*>(&imageA) : nullptr) {
    eim_copyRepeatingEdges(destA, xA, yA, *sameL, sectionA);
    return;
  }
  Image convertedL;
  if (!eim_assignConverted(convertedL, imageA, typesA)) {
    throw ert_Error("%s: source image type unknown", typePrefixA);
  }
  eim_copyRepeatingEdges(destA, xA, yA, convertedL, sectionA);
}

// The stored form of the value images after the class id: the version
// 1.00, the sizes, then the pixels. Text: each row's elements by
// writeA(out, element), |separatorA| between two of them, a line feed
// after the row. Binary: one raw block of the elements when |rawA|, else
// each element by writeA.
template <class Element, class Write>
esm_OutStream& eim_writeValueImage(esm_OutStream& outA, const eim_TmplArrImage<Element>& imageA,
                                   const char* separatorA, bool rawA, Write writeA) {
  imageA.ebs_Object::write(outA);
  eim_writeBareVersion(outA, 100);
  eim_writeStoredSizes(outA, imageA.widthE, imageA.heightE);
  const Element* pixelsL = imageA.dataE;
  if (!outA.ascii() && rawA) {
    const int64 bytesL = static_cast<int64>(sizeof(Element)) * imageA.sizeE;
    if (bytesL > 0 && outA.write(pixelsL, 1, bytesL) != bytesL) {
      throw ert_Error("esm_OutStream& %s::write( esm_OutStream& outA ) const: could not write the "
                      "pixels",
                      imageA.classId().nameE);
    }
    return outA;
  }
  for (int32 y = 0; y < imageA.heightE && imageA.widthE > 0; ++y) {
    const Element* rowL = pixelsL + static_cast<int64>(y) * imageA.widthE;
    for (int32 x = 0; x < imageA.widthE; ++x) {
      if (x > 0 && outA.ascii() && separatorA != nullptr) outA.write(separatorA);
      writeA(outA, rowL[x]);
    }
    if (outA.ascii()) outA.write("\n");
  }
  return outA;
}

// Reads that form into |imageA| (version 1.00 or older, the sizes checked
// against the stream's bytes, at least |textBytesA| a pixel in text and
// |binaryBytesA| in binary); text separators checked. A failure leaves the
// image as it was.
template <class Image, class Read>
esm_InStream& eim_readValueImage(esm_InStream& inA, Image& imageA, const char* separatorA,
                                 bool rawA, int32 textBytesA, int32 binaryBytesA, Read readA) {
  using Element = std::remove_reference_t<decltype(*imageA.dataE)>;
  imageA.ebs_Object::read(inA);
  eim_readBareVersion(inA, imageA.classId(), 100);
  int32 widthL = 0, heightL = 0;
  const std::string signatureL =
      std::string("esm_InStream& ") + imageA.classId().nameE + "::read( esm_InStream& inA )";
  eim_readStoredSizes(signatureL.c_str(), inA, inA.ascii() ? textBytesA : binaryBytesA, widthL,
                      heightL);
  Image readL;
  readL.size(widthL, heightL);
  if (!inA.ascii() && rawA) {
    if (readL.sizeE > 0 &&
        inA.read(readL.dataE, sizeof(Element), readL.sizeE) != readL.sizeE) {
      throw ert_Error("%s: could not read binary value", signatureL.c_str());
    }
  } else if (widthL > 0) {
    // Rows without pixels hold nothing to read, however many.
    for (int32 y = 0; y < heightL; ++y) {
      Element* rowL = readL.dataE + static_cast<int64>(y) * widthL;
      for (int32 x = 0; x < widthL; ++x) {
        if (x > 0 && inA.ascii() && separatorA != nullptr) inA.check(separatorA);
        readA(inA, rowL[x]);
      }
    }
  }
  imageA.swapPixels(readL);
  return inA;
}

#endif  // TARSEL_IMAGE_EIM_VALUEIMAGE_H_
