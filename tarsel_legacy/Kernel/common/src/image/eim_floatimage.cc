/*
 * Implements the float image mostly by handing pixel loops to shared templates, with the
 * float-specific arithmetic passed in as lambdas. Type masks decide which images each operation
 * accepts, and foreign types are converted on the way in. Operations that would read and overwrite
 * the same pixels first take a copy or refuse: rotation and warping copy the source, the section
 * copy throws, and rescaling goes through a scratch image kept in the object. Painting maps the
 * value range onto a temporary grey image.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_valueimage.h"

namespace {

// Used by the placed copies, and so by rescale, which fetches its section through one. Assignment
// and arithmetic use the wider mask below, which adds integer images.
constexpr uint32 floatImageCopySources =
    eim_byteType | eim_floatType | eim_complexType | eim_absPhaseType;
constexpr uint32 floatImageSources = floatImageCopySources | eim_intType;
constexpr const char* floatImageClass = "eim_FloatImage";

}  // namespace

const ebs_ClassId& eim_FloatImage::staticClassId() { return eim_classIdArr[0x09]; }

eim_FloatImage::eim_FloatImage(int32 widthA, int32 heightA) { size(widthA, heightA); }

eim_FloatImage::eim_FloatImage(const eim_FloatImage& imageA)
    : ert_RefCounted(), eim_TmplArrImage<float>() {
  // The bases start fresh and workImageE stays at its default, so the new image shares no scratch
  // image with the old one.
  operator=(imageA);
}

// An unaccepted type makes the assignment throw, and the construction fails with it.
eim_FloatImage::eim_FloatImage(const eim_Image& imageA) { operator=(imageA); }

eim_FloatImage& eim_FloatImage::work() {
  // The reference belongs to workImageE and its pixels last until the next rescale of this object.
  return eim_workImage<eim_FloatImage>(workImageE);
}

eim_FloatImage& eim_FloatImage::operator=(const eim_FloatImage& imageA) {
  assignPixels(imageA);
  return *this;
}

eim_Image& eim_FloatImage::operator=(const eim_Image& imageA) {
  // Assigning to itself has nothing to convert, and the conversion never sees one image as both
  // source and target.
  if (&imageA == this) return *this;
  if (!eim_assignConverted(*this, imageA, floatImageSources)) {
    throw ert_Error("eim_FloatImage::operator=( const eim_Image& ): attempt to copy an unknown type");
  }
  return *this;
}

bool eim_FloatImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const auto* floatsL = eim_pixelArrOfType<float>(imageA, 2);
  // The sizes are compared first because std::equal reads sizeE floats from the other image
  // unchecked. Comparison is by value: 0 equals -0, and an image with a NaN pixel does not equal
  // even itself.
  return floatsL != nullptr && imageA.width() == widthE && imageA.height() == heightE &&
         std::equal(dataE, dataE + sizeE, floatsL->dataE);
}

eim_Image& eim_FloatImage::operator+=(const eim_Image& imageA) {
  // The generic second parameter lets one lambda serve each pixel type of the mask, with
  // eim_realOf giving the number to add. The sum is formed in double and rounded to float once;
  // subtraction and multiplication below follow the same pattern.
  eim_valueArithmetic(*this, imageA, floatImageSources, floatImageClass, "operator+=", "add",
                      [](float aA, const auto& bA) {
                        return static_cast<float>(static_cast<double>(aA) + eim_realOf(bA));
                      });
  return *this;
}

eim_Image& eim_FloatImage::operator-=(const eim_Image& imageA) {
  eim_valueArithmetic(*this, imageA, floatImageSources, floatImageClass, "operator-=", "subtract",
                      [](float aA, const auto& bA) {
                        return static_cast<float>(static_cast<double>(aA) - eim_realOf(bA));
                      });
  return *this;
}

eim_Image& eim_FloatImage::operator*=(const eim_Image& imageA) {
  eim_valueArithmetic(*this, imageA, floatImageSources, floatImageClass, "operator*=",
                      "multiply with", [](float aA, const auto& bA) {
                        return static_cast<float>(static_cast<double>(aA) * eim_realOf(bA));
                      });
  return *this;
}

void eim_FloatImage::fill(float valueA) { std::fill(dataE, dataE + sizeE, valueA); }

float eim_FloatImage::max() const {
  if (sizeE == 0) {
    ebs_printf("max: image is empty");
    return 0;
  }
  // Starts from the first pixel, not from 0, so that an image of negative values gives its true
  // maximum. Comparisons with NaN are false: a later NaN is passed over, one in the first pixel
  // remains the result.
  float maxL = dataE[0];
  for (int32 i = 1; i < sizeE; ++i) maxL = dataE[i] > maxL ? dataE[i] : maxL;
  return maxL;
}

float eim_FloatImage::min() const {
  if (sizeE == 0) {
    ebs_printf("min: image is empty");
    return 0;
  }
  float minL = dataE[0];
  for (int32 i = 1; i < sizeE; ++i) minL = dataE[i] < minL ? dataE[i] : minL;
  return minL;
}

void eim_FloatImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                          const ets_IntRect& sectionA) {
  // The mask leaves out integer images, although assignment takes them.
  eim_placedCopy(*this, xA, yA, imageA, sectionA, floatImageCopySources,
                 "eim_FloatImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& )",
                 "eim_FloatImage::copy( int32, int32, const eim_Image& )",
                 "eim_FloatImage::copy( const eim_Image&, const ets_IntRect& )");
}

void eim_FloatImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "eim_FloatImage::copy( const eim_Image&, const ets_IntRect& )";
  // Has to come before the resizing, which would discard the pixels about to be copied.
  if (&imageA == this) {
    throw ert_Error("%s: destination and source is the same image", signatureL);
  }
  eim_checkSection(signatureL, sectionA);
  sizeToSection(signatureL, sectionA);
  // The image now has the size of the section, so placing it at (0, 0) fills it exactly.
  copy(0, 0, imageA, sectionA);
}

ets_IntRect eim_FloatImage::rescale(const eim_Image& imageA, const ets_IntRect& rectA,
                                    int32 widthA, int32 heightA) {
  static const char* const signatureL =
      "ets_IntRect eim_FloatImage::rescale( const eim_Image& imageA, const ets_IntRect& rectA, "
      "int32 widthA, int32 heightA )";
  eim_checkSection(signatureL, rectA);
  eim_checkTargetSize(signatureL, widthA, heightA);
  // Tested before the empty target, so an empty section keeps the requested size even if one side
  // is 0. With a filled section, a target of 5 × 0 becomes 0 × 0.
  if (rectA.isEmpty()) {
    size(widthA, heightA);
    fill(0);
    return rectA;
  }
  if (widthA == 0 || heightA == 0) {
    size(0, 0);
    return rectA;
  }
  eim_FloatImage& workL = work();
  // Converts the type and cuts out the section in one step. The pixels then lie apart from this
  // image, so imageA may be this image itself.
  workL.copy(imageA, rectA);
  // Column positions in double precision, rows in single.
  return eim_rescaleFromWork<double>(
      workL, *this, rectA, widthA, heightA, [](float aA, float bA) { return (aA + bA) * 0.5f; },
      [](const float* upperA, const float* lowerA, const eim_RescaleTapOf<double>& cA, float fyA) {
        // The weight is narrowed once so that the blend runs in single precision. With fxL = 0.25,
        // fyA = 0.5, upper pixels 0 and 4 and lower 8 and 12, the rows give 1 and 9 and the result
        // is 5.
        const float fxL = static_cast<float>(cA.weightE);
        return (1 - fyA) * ((1 - fxL) * upperA[cA.firstE] + fxL * upperA[cA.secondE]) +
               fyA * ((1 - fxL) * lowerA[cA.firstE] + fxL * lowerA[cA.secondE]);
      });
}

void eim_FloatImage::rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA) {
  // The cast follows the type test, and a null result covers both a wrong tag and a wrong class.
  // The error below leaves this image unchanged.
  const eim_FloatImage* floatL =
      imageA.imageType() == 2 ? dynamic_cast<const eim_FloatImage*>(&imageA) : nullptr;
  if (floatL == nullptr) throw ert_Error("rotate: only eim_FloatImage allowed as first argument");
  eim_FloatImage copyL;
  // Sizing and writing this image would destroy the source if both are one. The copy is filled in
  // that case alone; otherwise it stays empty.
  if (floatL == this) copyL = *floatL;
  const eim_FloatImage& sourceL = floatL == this ? copyL : *floatL;
  // Clamps to the last column, then to 0; the outer maximum also covers an empty source, where the
  // width less 1 is -1. For a width of 10, 12 becomes 9 and -3 becomes 0.
  const int32 xL = std::max(0, xA >= sourceL.widthE ? sourceL.widthE - 1 : xA);
  const int32 yL = std::max(0, yA >= sourceL.heightE ? sourceL.heightE - 1 : yA);
  size(sourceL.widthE, sourceL.heightE);
  // An empty source has no period to wrap positions into.
  if (sizeE == 0) return;
  eim_rotatePeriodic(sourceL, *this, angleA, static_cast<float>(xL), static_cast<float>(yL),
                     [](float valueA) { return valueA; });
}

void eim_FloatImage::warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                          int32 heightA) {
  const auto* floatL =
      imageA.isA(staticClassId()) ? dynamic_cast<const eim_FloatImage*>(&imageA) : nullptr;
  if (floatL == nullptr) throw ert_Error("warp: only eim_FloatImage allowed as first argument");
  eim_FloatImage copyL;
  // As in rotate, warping onto itself needs the old pixels while the new ones are written.
  if (floatL == this) copyL = *floatL;
  const eim_FloatImage& sourceL = floatL == this ? copyL : *floatL;
  size(widthA, heightA);
  // No border pixel exists to repeat, so the result is zeros, set after the sizing so that the
  // target has the requested size.
  if (sourceL.widthE == 0 || sourceL.heightE == 0) {
    fill(0);
    return;
  }
  // Positions in single precision, indices in 32 bits, where the rounded
  // index could be kept in 16: a position past 32767 would wrap and sample
  // the far side of the source in place of its border.
  const ets_Float2DAlt inverseL = altA.inverted();
  const ets_Float2DMat& mL = inverseL.matE;
  for (int32 j = 0; j < heightA; ++j) {
    // Each row starts afresh from its index, so the rounding gathered by the additions along one
    // row does not pass to the next.
    float xL = mL.a12E * static_cast<float>(j) + inverseL.vecE.xE;
    float yL = mL.a22E * static_cast<float>(j) + inverseL.vecE.yE;
    float* toL = row(j);
    for (int32 i = 0; i < widthA; ++i) {
      // The sampler fetches pixels through the callback and gets the source's size for its border
      // handling.
      toL[i] = eim_sampleBilinear(sourceL.widthE, sourceL.heightE, xL, yL,
                                  [&](int32 xA2, int32 yA2) { return sourceL.row(yA2)[xA2]; });
      xL += mL.a11E;
      yL += mL.a21E;
    }
  }
}

void eim_FloatImage::mirrorX() { reverseRows(); }

void eim_FloatImage::mirrorY() { reverseRowOrder(); }

void eim_FloatImage::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_NotImplementedError(
      "eim_FloatImage::paint( egr_Graphics& graphicsA, int32, int32,int32, int32 ) not "
      "implemented");
}

void eim_FloatImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  // An empty image reports its empty range and paints an empty byte image.
  const float loL = min();
  float rangeL = max() - loL;
  // A constant image would divide by zero; with a range of 1 its pixels become 0.
  if (rangeL == 0) rangeL = 1;
  const float inverseL = 1.0f / rangeL;
  eim_ByteImage greyL(widthE, heightE);
  // The smallest value goes to 0. With a range of 4, a pixel 1 above the minimum gives 1 × 255 ×
  // 0.25 = 63.75 before the conversion to a byte.
  for (int32 i = 0; i < sizeE; ++i) greyL.dataE[i] = eim_truncLowByte((dataE[i] - loL) * 255.0f * inverseL);
  greyL.paint(graphicsA, xA, yA);
}

esm_OutStream& eim_FloatImage::write(esm_OutStream& outA) const {
  // The lambda writes one pixel; the shared template does the rest of the format. The separator
  // has to agree with the one given in read, so that written text can be read back.
  return eim_writeValueImage(outA, *this, ", ", true,
                             [](esm_OutStream& outL, float valueL) { outL.write(valueL); });
}

esm_InStream& eim_FloatImage::read(esm_InStream& inA) {
  return eim_readValueImage(inA, *this, ", ", true, 1, 4,
                            [](esm_InStream& inL, float& valueL) { inL.read(valueL); });
}
