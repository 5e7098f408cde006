/*
 * Forwards image operations to two separately held images. Nearly all access goes through
 * leftHalf() and rightHalf(), which create a missing image of the kind in pixelTypeE, so even a
 * const query such as width() may allocate or throw. Assignment and arithmetic rely on the halves'
 * own virtual operators for pixel work and checks. Reading replaces both halves and takes the
 * pixel kind from the left one.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_stereoimage.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"

namespace {

// Version 100 appears as 1.00 in the text form; write and read have to use the same value.
constexpr int32 stereoImageVersion = 100;

// The halves' kind. The bare stereo type (512) would make halves that are
// stereo images of type 512 again, without end: it gives grey halves. Every
// other type is the halves' own (a pyramid among them); one that no image
// has fails when a half is made.
int32 stereoHalfType(int32 typeA) { return typeA == 512 ? 1 : typeA; }

}  // namespace

const ebs_ClassId& eim_StereoImage::staticClassId() { return eim_classIdArr[0x17]; }

// Only the open range between 512 and 1024 is reduced: 520 gives 8 and 769 gives 257, while 1
// stays 1. Values such as 1024 are kept as they are, and the constructor does not reject them.
eim_StereoImage::eim_StereoImage(eim_ImageType typeA) {
  const int32 typeL = typeA;
  pixelTypeE = stereoHalfType(typeL > 512 && typeL < 1024 ? typeL - 512 : typeL);
}

// Fills the mutable pointer passed in, which is why it can be const. The reference returned
// belongs to the object held there, so do not keep it across free() or read(), which replace the
// pointers.
eim_Image& eim_StereoImage::half(eim_ImagePtr& halfA) const {
  if (halfA) return *halfA;
  // The chroma image has no image-type creation of its own.
  if (pixelTypeE == 8) {
    ebs_ObjectPtr uvL;
    uvL.adoptNew(new eim_UVByteImage);
    halfA = uvL;
  } else {
    halfA.create(static_cast<eim_ImageType>(pixelTypeE));
  }
  return *halfA;
}

// A pixel kind of 1 reports 513 and one of 257 reports 769. Kinds from 512 up, which the
// constructor can leave behind, report the bare 512 instead of a sum beyond the stereo range.
eim_ImageType eim_StereoImage::imageType() const {
  return static_cast<eim_ImageType>(pixelTypeE >= 512 ? 512 : 512 + pixelTypeE);
}

// pixelTypeE is kept, so the next access makes new, empty halves of the same kind.
void eim_StereoImage::free() {
  leftE = ebs_ObjectPtr();
  rightE = ebs_ObjectPtr();
}

void eim_StereoImage::exactSize(bool exactSizeA) {
  leftHalf().exactSize(exactSizeA);
  rightHalf().exactSize(exactSizeA);
}

void eim_StereoImage::size(int32 widthA, int32 heightA) {
  leftHalf().size(widthA, heightA);
  rightHalf().size(widthA, heightA);
}

// Each half converts from its counterpart by its own assignment, so this image keeps its halves
// and its pixel kind. The left half is assigned before the right one is tried.
eim_Image& eim_StereoImage::operator=(const eim_Image& imageA) {
  const auto* stereoL =
      imageA.compoundType() == 512 ? dynamic_cast<const eim_StereoImage*>(&imageA) : nullptr;
  if (stereoL == nullptr) {
    throw ert_Error("operator=( const eim_Image& ) cannot copy image of type '%s'into StereoImage",
                    eim_toString(imageA.imageType()).cStr());
  }
  if (stereoL == this) return *this;
  leftHalf() = stereoL->leftHalf();
  rightHalf() = stereoL->rightHalf();
  return *this;
}

bool eim_StereoImage::operator==(const eim_Image& imageA) const {
  if (imageA.imageType() != imageType()) return false;
  throw ert_NotImplementedError(
      "bool eim_StereoImage::operator==( const eim_StereoImage& /* stereoImageA */ ) const: not "
      "impleneted");
}

// Calling through a pointer to a virtual member still dispatches on the half's real class, so one
// routine serves all three operators.
eim_Image& eim_StereoImage::combine(const eim_Image& imageA,
                                    eim_Image& (eim_Image::*operatorA)(const eim_Image&)) {
  const auto* stereoL =
      imageA.compoundType() == 512 ? dynamic_cast<const eim_StereoImage*>(&imageA) : nullptr;
  if (stereoL != nullptr) {
    (leftHalf().*operatorA)(stereoL->leftHalf());
    (rightHalf().*operatorA)(stereoL->rightHalf());
  } else {
    (leftHalf().*operatorA)(imageA);
    (rightHalf().*operatorA)(imageA);
  }
  return *this;
}

eim_Image& eim_StereoImage::operator+=(const eim_Image& imageA) {
  return combine(imageA, &eim_Image::operator+=);
}

eim_Image& eim_StereoImage::operator-=(const eim_Image& imageA) {
  return combine(imageA, &eim_Image::operator-=);
}

eim_Image& eim_StereoImage::operator*=(const eim_Image& imageA) {
  return combine(imageA, &eim_Image::operator*=);
}

void eim_StereoImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                            int32 heightA) const {
  // The 2 pixels taken from each side leave a gap of 4 for even widths: 30 gives halves 13 wide,
  // the right one starting at 15 + 2 = 17.
  const int32 halfL = widthA / 2 - 2;
  leftHalf().paint(graphicsA, xA, yA, halfL, heightA);
  rightHalf().paint(graphicsA, xA + widthA / 2 + 2, yA, halfL, heightA);
}

void eim_StereoImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  leftHalf().paint(graphicsA, xA, yA);
  rightHalf().paint(graphicsA, xA + leftHalf().width() + 4, yA);
}

// The left half comes before the right one; read depends on this order.
esm_OutStream& eim_StereoImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), stereoImageVersion, false);
  leftHalf().write(outA);
  rightHalf().write(outA);
  return outA;
}

esm_InStream& eim_StereoImage::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& eim_StereoImage::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  ebs_version(inA, classId(), stereoImageVersion, false);
  eim_ImagePtr leftL;
  eim_ImagePtr rightL;
  // A half is checked before it is read: a stereo image in a half could
  // hold stereo images again, as deep as the stream makes it. Any other
  // image class (a pyramid too) is a half.
  auto loadL = [&](eim_ImagePtr& halfA) {
    ebs_ClassId storedL;
    storedL.detect(inA);
    if (storedL.isDerivedFrom(staticClassId())) {
      throw ert_Error("%s: a half of class '%s' is no plain image", signatureL, storedL.nameE);
    }
    halfA.load(inA);
    if (halfA->compoundType() == 512) {
      throw ert_Error("%s: a half of type '%s' is no plain image", signatureL,
                      eim_toString(halfA->imageType()).cStr());
    }
  };
  loadL(leftL);
  loadL(rightL);
  // Both halves were loaded into local pointers, so a failed load leaves the old ones in place.
  // The comparison below runs after the exchange, so when it throws, the newly read halves are
  // already held.
  leftE = leftL;
  rightE = rightL;
  pixelTypeE = leftE->imageType();
  if (leftE->imageType() != rightE->imageType() || leftE->width() != rightE->width() ||
      leftE->height() != rightE->height()) {
    throw ert_Error("%s: left and right image have different settings ", signatureL);
  }
  return inA;
}
