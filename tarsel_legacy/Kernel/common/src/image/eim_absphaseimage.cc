/*
 * Implements the polar image on top of the shared image templates: this code supplies the accepted
 * source types, the pixel arithmetic and the element reader and writer, while the helpers do the
 * conversion, placement and traversal. Assignment, multiplication and placed copies share one
 * source mask, so a type added there affects all three.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_valueimage.h"

namespace {

constexpr uint32 absPhaseImageSources =
    eim_byteType | eim_floatType | eim_complexType | eim_absPhaseType;

// Phases add in 16 bits and wrap.
int16 absPhaseImageSum(int16 aA, int16 bA) {
  // The sum is formed unsigned and cut to 16 bits, so passing half a turn comes out negative:
  // 30000 + 10000 = 40000 becomes -25536.
  return static_cast<int16>(static_cast<uint16>(static_cast<uint16>(aA) + static_cast<uint16>(bA)));
}

bool absPhaseImageEqual(const ebs_AbsPhase& aA, const ebs_AbsPhase& bA) {
  const float bigL = std::max(std::fabs(aA.absE), std::fabs(bA.absE));
  // The difference wraps too, so phases on either side of the half turn count as neighbours: 32767
  // and -32768 are 1 unit apart, not 65535. Negating in 32 bits first keeps -32768 from
  // overflowing.
  const int16 apartL = absPhaseImageSum(aA.phaseE, static_cast<int16>(-static_cast<int32>(bA.phaseE)));
  // The comparison is <= because two zero magnitudes give a tolerance of 0; their phases must
  // still agree.
  return std::fabs(aA.absE - bA.absE) <= 0.0001f * bigL && std::abs(apartL) < 10;
}

}  // namespace

const ebs_ClassId& eim_AbsPhaseImage::staticClassId() { return eim_classIdArr[0x01]; }

eim_AbsPhaseImage::eim_AbsPhaseImage(int32 widthA, int32 heightA) { size(widthA, heightA); }

eim_AbsPhaseImage::eim_AbsPhaseImage(const eim_AbsPhaseImage& imageA)
    : ert_RefCounted(), eim_TmplArrImage<ebs_AbsPhase>() {
  operator=(imageA);
}

eim_AbsPhaseImage::eim_AbsPhaseImage(const eim_Image& imageA) { operator=(imageA); }

eim_AbsPhaseImage& eim_AbsPhaseImage::operator=(const eim_AbsPhaseImage& imageA) {
  if (&imageA == this) return *this;
  size(imageA.widthE, imageA.heightE);
  // The target's sizeE is already the new one here, since size() ran first.
  std::copy(imageA.dataE, imageA.dataE + sizeE, dataE);
  return *this;
}

eim_Image& eim_AbsPhaseImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  if (!eim_assignConverted(*this, imageA, absPhaseImageSources)) {
    throw ert_Error(
        "eim_Image& eim_AbsPhaseImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unknown type");
  }
  return *this;
}

bool eim_AbsPhaseImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  // 4 is this class's own imageType(), so an image of another type yields null and compares
  // unequal rather than being converted.
  const auto* otherL = eim_pixelArrOfType<ebs_AbsPhase>(imageA, 4);
  // The sizes are compared before the pixels because std::equal reads sizeE elements from the
  // other image without a bound of its own.
  return otherL != nullptr && imageA.width() == widthE && imageA.height() == heightE &&
         std::equal(dataE, dataE + sizeE, otherL->dataE, absPhaseImageEqual);
}

eim_Image& eim_AbsPhaseImage::operator*=(const eim_Image& imageA) {
  eim_valueArithmetic(*this, imageA, absPhaseImageSources, "eim_AbsPhaseImage", "operator*=",
                      "multiply with", [](const ebs_AbsPhase& aA, const auto& bA) {
                        // Each operand pixel is made polar first, so one formula serves all source
                        // types. A real factor of -0.5 becomes magnitude 0.5 with phase 0 and does
                        // not turn the phase.
                        const ebs_AbsPhase bL = eim_PixelAs<ebs_AbsPhase>::of(bA);
                        return ebs_AbsPhase{aA.absE * bL.absE,
                                            absPhaseImageSum(aA.phaseE, bL.phaseE)};
                      });
  return *this;
}

void eim_AbsPhaseImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                             const ets_IntRect& sectionA) {
  eim_placedCopy(*this, xA, yA, imageA, sectionA, absPhaseImageSources,
                 "eim_AbsPhaseImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& )",
                 "eim_AbsPhaseImage::copy( int32, int32, const eim_Image& )",
                 "eim_AbsPhaseImage::copy( const eim_Image&, const ets_IntRect& )");
}

void eim_AbsPhaseImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  // Resizing to the section comes before the pixels are read, so an image copied from itself would
  // lose its source.
  if (&imageA == this) {
    throw ert_Error(
        "copy( const eim_Image&, const ets_IntRect& ): destination and source is the same image");
  }
  static const char* const signatureL =
      "eim_AbsPhaseImage::copy( const eim_Image&, const ets_IntRect& )";
  // The section is checked before the resize, so that a bad one is reported while the image still
  // has its old size.
  eim_checkSection(signatureL, sectionA);
  sizeToSection(signatureL, sectionA);
  copy(0, 0, imageA, sectionA);
}

void eim_AbsPhaseImage::mirrorX() { reverseRows(); }

void eim_AbsPhaseImage::mirrorY() { reverseRowOrder(); }

esm_OutStream& eim_AbsPhaseImage::write(esm_OutStream& outA) const {
  // The separator and the flag after it must match those in read(), or stored images no longer
  // load.
  return eim_writeValueImage(outA, *this, ", ", false,
                             [](esm_OutStream& outL, const ebs_AbsPhase& valueL) {
                               ebs_writeAbsPhase(valueL, outL);
                             });
}

esm_InStream& eim_AbsPhaseImage::read(esm_InStream& inA) {
  return eim_readValueImage(
      inA, *this, ", ", false, 8, 6,
      [](esm_InStream& inL, ebs_AbsPhase& valueL) { ebs_readAbsPhase(valueL, inL); });
}
