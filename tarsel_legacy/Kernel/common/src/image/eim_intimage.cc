/*
 * Implements an image of 32-bit integer pixels, leaving the loops over pixels mostly to shared
 * templates and supplying the integer rules for them. Addition and subtraction wrap,
 * multiplication by a float and interpolation are computed in double and go through
 * ebs_saturatingCast. Operations that would overwrite their own source first copy it, to the work
 * image in rescale and to a local image in rotate, or refuse it, as the section copy does.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_valueimage.h"

namespace {

// The pixel kinds accepted as sources; assignment, arithmetic and placed copies all pass this same
// mask, so a kind added here reaches each of them.
constexpr uint32 intImageSources = eim_byteType | eim_floatType | eim_intType;
constexpr const char* intImageClass = "eim_IntImage";

// Two's-complement arithmetic that wraps at 32 bits.
int32 intImageWrap(uint32 valueA) { return static_cast<int32>(valueA); }

// The operand of + and -: a float truncated toward zero.
template <class From>
uint32 intImageOperand(const From& valueA) {
  // The cast to unsigned matters: signed overflow is undefined in C++, while unsigned arithmetic
  // wraps.
  return static_cast<uint32>(eim_PixelAs<int32>::of(valueA));
}

}  // namespace

const ebs_ClassId& eim_IntImage::staticClassId() { return eim_classIdArr[0x10]; }

eim_IntImage::eim_IntImage(int32 widthA, int32 heightA) { size(widthA, heightA); }

// The bases are default constructed, so the copy starts its own reference count and takes over
// just what operator= copies.
eim_IntImage::eim_IntImage(const eim_IntImage& imageA)
    : ert_RefCounted(), eim_TmplArrImage<int32>() {
  operator=(imageA);
}

eim_IntImage::eim_IntImage(const eim_Image& imageA) { operator=(imageA); }

// The work image is kept between calls and made anew when workImageE holds nothing or an image of
// another class.
eim_IntImage& eim_IntImage::work() {
  return eim_workImage<eim_IntImage>(workImageE);
}

eim_IntImage& eim_IntImage::operator=(const eim_IntImage& imageA) {
  assignPixels(imageA);
  return *this;
}

eim_Image& eim_IntImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  if (!eim_assignConverted(*this, imageA, intImageSources)) {
    throw ert_Error(
        "eim_Image& eim_IntImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unknown type");
  }
  return *this;
}

bool eim_IntImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const auto* intsL = eim_pixelArrOfType<int32>(imageA, 10);
  // The sizes must be compared before the pixels, since std::equal reads sizeE values from both
  // arrays. Comparing the counts alone would not do: 2 by 3 and 3 by 2 both have six pixels.
  return intsL != nullptr && imageA.width() == widthE && imageA.height() == heightE &&
         std::equal(dataE, dataE + sizeE, intsL->dataE);
}

eim_Image& eim_IntImage::operator+=(const eim_Image& imageA) {
  eim_valueArithmetic(*this, imageA, intImageSources, intImageClass, "operator+=", "add",
                      [](int32 aA, const auto& bA) {
                        // 2147483647 + 1 wraps to -2147483648. A float operand of 2.9 adds 2.
                        return intImageWrap(static_cast<uint32>(aA) + intImageOperand(bA));
                      });
  return *this;
}

eim_Image& eim_IntImage::operator-=(const eim_Image& imageA) {
  eim_valueArithmetic(*this, imageA, intImageSources, intImageClass, "operator-=", "subtract",
                      [](int32 aA, const auto& bA) {
                        return intImageWrap(static_cast<uint32>(aA) - intImageOperand(bA));
                      });
  return *this;
}

eim_Image& eim_IntImage::operator*=(const eim_Image& imageA) {
  eim_valueArithmetic(
      *this, imageA, intImageSources, intImageClass, "operator*=", "multiply with",
      [](int32 aA, const auto& bA) {
        if constexpr (std::is_same_v<std::decay_t<decltype(bA)>, float>) {
          // The float factor is not truncated first: 3 times 2.5 reaches the cast as 7.5, where a
          // truncated factor would give 6.
          return ebs_saturatingCast<int32>(static_cast<double>(aA) * bA);
        } else {
          // Keeps the low 32 bits of the product, so 65536 times 65536 gives 0.
          return intImageWrap(static_cast<uint32>(aA) * intImageOperand(bA));
        }
      });
  return *this;
}

void eim_IntImage::fill(int32 valueA) { std::fill(dataE, dataE + sizeE, valueA); }

void eim_IntImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                        const ets_IntRect& sectionA) {
  eim_placedCopy(*this, xA, yA, imageA, sectionA, intImageSources,
                 "eim_IntImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& )",
                 "eim_IntImage::copy( int32, int32, const eim_Image& )",
                 "eim_IntImage::copy( const eim_Image&, const ets_IntRect& )");
}

void eim_IntImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  static const char* const signatureL = "eim_IntImage::copy( const eim_Image&, const ets_IntRect& )";
  // Has to come before sizeToSection, which would resize the very pixels still to be copied.
  if (&imageA == this) {
    throw ert_Error("%s: destination and source is the same image", signatureL);
  }
  eim_checkSection(signatureL, sectionA);
  sizeToSection(signatureL, sectionA);
  copy(0, 0, imageA, sectionA);
}

ets_IntRect eim_IntImage::rescale(const eim_Image& imageA, const ets_IntRect& rectA, int32 widthA,
                                  int32 heightA) {
  static const char* const signatureL =
      "ets_IntRect eim_IntImage::rescale( const eim_Image& imageA, const ets_IntRect& rectA, "
      "int32 widthA, int32 heightA )";
  eim_checkSection(signatureL, rectA);
  eim_checkTargetSize(signatureL, widthA, heightA);
  // An empty section has no pixels to interpolate, so the result is a zero-filled image of the
  // requested size.
  if (rectA.isEmpty()) {
    size(widthA, heightA);
    fill(0);
    return rectA;
  }
  // A target without area becomes 0 by 0, even if one side was given: a request for 5 by 0 does
  // not keep the width 5.
  if (widthA == 0 || heightA == 0) {
    size(0, 0);
    return rectA;
  }
  eim_IntImage& workL = work();
  // The section is converted to integers and copied out before this image is written, so imageA
  // may be this image itself.
  workL.copy(imageA, rectA);
  // Column positions in double precision, rows in single.
  return eim_rescaleFromWork<double>(
      workL, *this, rectA, widthA, heightA,
      // The mean truncated toward zero, the sum taken without overflow, where
      // it could be summed in 32 bits: two large pixels would wrap into a
      // mean of the wrong sign.
      [](int32 aA, int32 bA) {
        // 2000000000 and 2000000000 give 2000000000, where a 32-bit sum would wrap to -294967296.
        // -3 and 0 give -1.5, cut to -1.
        return static_cast<int32>((static_cast<int64>(aA) + bA) * 0.5);
      },
      [](const int32* upperA, const int32* lowerA, const eim_RescaleTapOf<double>& cA, float fyA) {
        const double fxL = cA.weightE;
        const double fyL = fyA;
        // Blends the two columns within each row, then the two rows. With fxL 0.25, fyL 0.5, upper
        // pixels 0 and 4 and lower pixels 8 and 12, the rows give 1 and 9 and the result is 5.
        return ebs_saturatingCast<int32>(
            (1 - fyL) * ((1 - fxL) * upperA[cA.firstE] + fxL * upperA[cA.secondE]) +
            fyL * ((1 - fxL) * lowerA[cA.firstE] + fxL * lowerA[cA.secondE]));
      });
}

void eim_IntImage::rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) {
  const eim_IntImage* intL =
      imageA.imageType() == 10 ? dynamic_cast<const eim_IntImage*>(&imageA) : nullptr;
  if (intL == nullptr) throw ert_Error("rotate: only eim_IntImage allowed as first argument");
  // The far edges are allowed: in an image 10 wide, xA may be 10 but not 11.
  if (xA < 0 || xA > intL->widthE || yA < 0 || yA > intL->heightE) {
    throw ert_NotImplementedError("rotate: rotation center not within image : not implemented ");
  }
  eim_IntImage copyL;
  // Rotating in place needs a copy, because the rotation reads source pixels while it writes this
  // image. Another source is read directly.
  if (intL == this) copyL = *intL;
  const eim_IntImage& sourceL = intL == this ? copyL : *intL;
  size(sourceL.widthE, sourceL.heightE);
  if (sizeE == 0) return;
  eim_rotatePeriodic(sourceL, *this, angleA, static_cast<float>(xA), static_cast<float>(yA),
                     [](float valueA) { return ebs_saturatingCast<int32>(valueA); });
}

void eim_IntImage::mirrorX() { reverseRows(); }

void eim_IntImage::mirrorY() { reverseRowOrder(); }

esm_OutStream& eim_IntImage::write(esm_OutStream& outA) const {
  return eim_writeValueImage(outA, *this, nullptr, true, [](esm_OutStream& outL, int32 valueL) {
    outL.write(valueL);
    // In ASCII the space keeps neighbours apart; without it 12 and 3 would be stored as 123.
    // Binary values have no separator.
    if (outL.ascii()) outL.write(" ");
  });
}

esm_InStream& eim_IntImage::read(esm_InStream& inA) {
  // Takes one value per pixel, as write puts them out, so a change to the stored form of a value
  // has to be made in both methods.
  return eim_readValueImage(inA, *this, nullptr, true, 2, 4,
                            [](esm_InStream& inL, int32& valueL) { inL.read(valueL); });
}
