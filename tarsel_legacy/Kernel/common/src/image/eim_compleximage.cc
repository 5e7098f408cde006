/*
 * Implements conversion, arithmetic, copying and storage for images of complex pixels. Most
 * operations hand a mask of accepted source types, their error texts or a function for one pixel
 * to shared helpers such as eim_valueArithmetic and eim_placedCopy. Operands of other pixel types
 * become complex values through eim_PixelAs, so each operator supplies only its formula on real
 * and imaginary parts. The copying constructors delegate to the assignment operators.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_valueimage.h"

namespace {

constexpr uint32 complexImageSources =
    eim_byteType | eim_floatType | eim_complexType | eim_absPhaseType;
constexpr const char* complexImageClass = "eim_ComplexImage";

// Within 0.0001 of the larger magnitude.
bool complexImageNear(float aA, float bA) {
  // The bound shrinks with the operands, so zero is near only to zero: for 0 and 1e-30 it is about
  // 1e-34, less than the difference. A NaN on either side gives false.
  return std::fabs(aA - bA) <= 0.0001f * std::max(std::fabs(aA), std::fabs(bA));
}

// The operation on the pixel and the converted operand, in double
// precision.
template <class Operation>
auto complexImageOp(Operation operationA) {
  return [operationA](const ebs_Complex& aA, const auto& bA) {
    const ebs_Complex bL = eim_PixelAs<ebs_Complex>::of(bA);
    // The results go into locals, not into the pixel, so a product still reads the old real part
    // when it forms the imaginary one.
    double reL = 0, imL = 0;
    operationA(static_cast<double>(aA.reE), static_cast<double>(aA.imE),
               static_cast<double>(bL.reE), static_cast<double>(bL.imE), reL, imL);
    return ebs_Complex{static_cast<float>(reL), static_cast<float>(imL)};
  };
}

}  // namespace

const ebs_ClassId& eim_ComplexImage::staticClassId() { return eim_classIdArr[0x08]; }

eim_ComplexImage::eim_ComplexImage(int32 widthA, int32 heightA) { size(widthA, heightA); }

eim_ComplexImage::eim_ComplexImage(const eim_ComplexImage& imageA)
    : ert_RefCounted(), eim_TmplArrImage<ebs_Complex>() {
  operator=(imageA);
}

// Inside the constructor this call reaches the class's own override, so a source of an unaccepted
// type throws and no image is created.
eim_ComplexImage::eim_ComplexImage(const eim_Image& imageA) { operator=(imageA); }

eim_ComplexImage& eim_ComplexImage::operator=(const eim_ComplexImage& imageA) {
  // Besides saving work, this keeps to the rule of std::copy that the destination must not begin
  // inside the source range.
  if (&imageA == this) return *this;
  // Has to precede the copy, which relies on dataE having room for sizeE pixels.
  size(imageA.widthE, imageA.heightE);
  std::copy(imageA.dataE, imageA.dataE + sizeE, dataE);
  return *this;
}

eim_Image& eim_ComplexImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  if (!eim_assignConverted(*this, imageA, complexImageSources)) {
    throw ert_Error(
        "eim_Image& eim_ComplexImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unknown type");
  }
  return *this;
}

bool eim_ComplexImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  // The 3 is the value that imageType() returns. A null result ends the comparison before otherL
  // is dereferenced, and the size checks come before std::equal, which has no bound of its own for
  // the second array.
  const auto* otherL = eim_pixelArrOfType<ebs_Complex>(imageA, 3);
  return otherL != nullptr && imageA.width() == widthE && imageA.height() == heightE &&
         std::equal(dataE, dataE + sizeE, otherL->dataE,
                    [](const ebs_Complex& aA, const ebs_Complex& bA) {
                      return complexImageNear(aA.reE, bA.reE) && complexImageNear(aA.imE, bA.imE);
                    });
}

eim_Image& eim_ComplexImage::operator+=(const eim_Image& imageA) {
  // Float images are taken out of the mask for addition alone, so += throws for an operand that -=
  // and *= accept.
  eim_valueArithmetic(*this, imageA, complexImageSources & ~eim_floatType, complexImageClass,
                      "operator+=", "add",
                      complexImageOp([](double aA, double bA, double cA, double dA, double& reA,
                                        double& imA) {
                        reA = aA + cA;
                        imA = bA + dA;
                      }));
  return *this;
}

eim_Image& eim_ComplexImage::operator-=(const eim_Image& imageA) {
  eim_valueArithmetic(*this, imageA, complexImageSources, complexImageClass, "operator-=",
                      "subtract",
                      complexImageOp([](double aA, double bA, double cA, double dA, double& reA,
                                        double& imA) {
                        reA = aA - cA;
                        imA = bA - dA;
                      }));
  return *this;
}

eim_Image& eim_ComplexImage::operator*=(const eim_Image& imageA) {
  eim_valueArithmetic(*this, imageA, complexImageSources, complexImageClass, "operator*=",
                      "multiply with",
                      complexImageOp([](double aA, double bA, double cA, double dA, double& reA,
                                        double& imA) {
                        // (1 + 2i)(3 + 4i) gives 1 * 3 - 2 * 4 = -5 and 1 * 4 + 2 * 3 = 10.
                        reA = aA * cA - bA * dA;
                        imA = aA * dA + bA * cA;
                      }));
  return *this;
}

void eim_ComplexImage::add(float reA, float imA) {
  // The sums are formed in float, unlike those of the operators, which go through double. An empty
  // image is left as it is.
  for (int32 i = 0; i < sizeE; ++i) {
    dataE[i].reE += reA;
    dataE[i].imE += imA;
  }
}

void eim_ComplexImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                            const ets_IntRect& sectionA) {
  // The three signatures serve the helper's error messages; a source of unknown type is reported
  // under the last one even when the caller gave a position.
  eim_placedCopy(
      *this, xA, yA, imageA, sectionA, complexImageSources,
      "void eim_ComplexImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& )",
      "void eim_ComplexImage::copy( int32, int32, const eim_Image& )",
      "void eim_ComplexImage::copy( const eim_Image&, const ets_IntRect& )");
}

void eim_ComplexImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "void eim_ComplexImage::copy( const eim_Image&, const ets_IntRect& )";
  // The destination is resized before the source is read, so an image copied onto itself could
  // lose the pixels still needed.
  if (&imageA == this) {
    throw ert_Error("%s: destination and source is the same image", signatureL);
  }
  // Checked ahead of the resizing, so a section refused here leaves the image unchanged.
  eim_checkSection(signatureL, sectionA);
  sizeToSection(signatureL, sectionA);
  copy(0, 0, imageA, sectionA);
}

esm_OutStream& eim_ComplexImage::write(esm_OutStream& outA) const {
  // Binary: the two floats of each element as they lie in memory.
  return eim_writeValueImage(outA, *this, ", ", true,
                             [](esm_OutStream& outL, const ebs_Complex& valueL) {
                               ebs_writeComplex(valueL, outL);
                             });
}

esm_InStream& eim_ComplexImage::read(esm_InStream& inA) {
  // The separator and the flag after it match those passed in write; both sides must change
  // together or stored images no longer read back.
  return eim_readValueImage(
      inA, *this, ", ", true, 8, 8,
      [](esm_InStream& inL, ebs_Complex& valueL) { ebs_readComplex(valueL, inL); });
}
