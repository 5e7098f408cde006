/*
 * Supplies the default behaviour that concrete image classes override, plus helpers for checking,
 * drawing and storing them. The defaults for arithmetic, painting, copying and transforming throw
 * an error naming the object's actual class, so an operation a class does not support fails
 * loudly. Assignment and comparison through ebs_Object first establish that the other object is an
 * image and then go on to the overloads for images. The storage helpers belong together: sizes are
 * written and read in one order, and they are checked against the stream before a caller relies on
 * them.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Asks the object for its class id, so an error raised in a default here names the derived class
// the call was made on.
const char* imageClassName(const eim_Image& imageA) { return imageA.classId().nameE; }

}  // namespace

const ebs_ClassId& eim_Image::staticClassId() { return eim_classIdArr[0x0C]; }

// Both isA and the cast must succeed. The last line dereferences imageL, so it relies on
// ebs_throwConversionError not returning.
ebs_Object& eim_Image::operator=(const ebs_Object& objectA) {
  const auto* imageL =
      objectA.isA(staticClassId()) ? dynamic_cast<const eim_Image*>(&objectA) : nullptr;
  if (imageL == nullptr) {
    ebs_throwConversionError("ebs_Object& eim_Image::operator=( const ebs_Object& objectA ): ",
                             objectA, classId());
  }
  return operator=(*imageL);
}

// The comparison of the base class comes first and can settle the result. An object that is not an
// image compares unequal and does not throw.
bool eim_Image::operator==(const ebs_Object& objectA) const {
  if (!ebs_Object::operator==(objectA)) return false;
  const auto* imageL = dynamic_cast<const eim_Image*>(&objectA);
  return imageL != nullptr && operator==(*imageL);
}

// Copies nothing and so succeeds silently. A class with pixels has to bring its own assignment.
eim_Image& eim_Image::operator=(const eim_Image&) { return *this; }

// Compares the types alone: two images of one type but with different sizes or pixels are equal
// here, so a class with pixels has to compare those itself.
bool eim_Image::operator==(const eim_Image& imageA) const {
  return imageType() == imageA.imageType();
}

// This default and the two after it throw before anything changes, so the image keeps its pixels.
eim_Image& eim_Image::operator+=(const eim_Image&) {
  throw ert_NotImplementedError("operator+=( const eim_Image& ) not implemented for '%s'",
                                imageClassName(*this));
}

eim_Image& eim_Image::operator-=(const eim_Image&) {
  throw ert_NotImplementedError("operator-=( const eim_Image& ) not implemented for '%s'",
                                imageClassName(*this));
}

eim_Image& eim_Image::operator*=(const eim_Image&) {
  throw ert_NotImplementedError("operator*=( const eim_Image& ) not implemented for '%s'",
                                imageClassName(*this));
}

eim_ImageType eim_Image::compoundType() const { return static_cast<eim_ImageType>(0); }

// Turns corners into a position and a size: (1, 2, 4, 6) becomes position (1, 2), width 3 and
// height 4. A class that overrides the overload with four integers gets this one with it.
void eim_Image::paint(const egr_Graphics& graphicsA, const ets_IntRect& rectA) const {
  paint(graphicsA, rectA.x1(), rectA.y1(), rectA.x2() - rectA.x1(), rectA.y2() - rectA.y1());
}

void eim_Image::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_NotImplementedError(
      "eim_Image::paint( const egr_Graphics& graphicsA, int32, int32,int32, int32 ) not "
      "implemented for '%s'",
      imageClassName(*this));
}

// Forwards to the overload with two integers, so overriding that one is enough for both.
void eim_Image::paint(const egr_Graphics& graphicsA, const ets_Int2DVec& posA) const {
  paint(graphicsA, posA.xE, posA.yE);
}

void eim_Image::paint(const egr_Graphics&, int32, int32) const {
  throw ert_NotImplementedError(
      "eim_Image::paint( const egr_Graphics& graphicsA, int32, int32 ) not implemented for '%s'",
      imageClassName(*this));
}

egr_Bitmap& eim_Image::exportBitmap(egr_Bitmap&) const {
  throw ert_NotImplementedError(
      "egr_Bitmap& eim_Image::export( egr_Bitmap& bitmapA ) const: not implemented for '%s'",
      imageClassName(*this));
}

// Both rescale defaults throw ert_Error, whereas the other defaults here throw
// ert_NotImplementedError. A handler has to allow for that.
ets_IntRect eim_Image::rescale(const eim_Image&, const ets_IntRect&, int32, int32) {
  throw ert_Error(
      "rescale( const eim_Image&, const ets_IntRect&, int32, int32 ) not implementd for '%s'",
      imageClassName(*this));
}

ets_IntRect eim_Image::rescale(const eim_Image&, int32, int32) {
  throw ert_Error("rescale( const eim_Image&, int32, int32 ) not implementd for '%s'",
                  imageClassName(*this));
}

// Unlike paint, the copy overloads do not forward to one another: each one throws by itself, so a
// class must override every form it wants to offer.
void eim_Image::copy(const ets_Int2DVec&, const eim_Image&, const ets_IntRect&) {
  throw ert_NotImplementedError(
      "copy( const ets_Int2DVec&, const eim_Image&, const ets_IntRect& ) not implemented for "
      "'%s'",
      imageClassName(*this));
}

void eim_Image::copy(int32, int32, const eim_Image&, const ets_IntRect&) {
  throw ert_NotImplementedError(
      "copy( int32, int32, const eim_Image&, const ets_IntRect& ) not implemented for '%s'",
      imageClassName(*this));
}

void eim_Image::copy(const ets_Int2DVec&, const eim_Image&) {
  throw ert_NotImplementedError(
      "copy( const ets_Int2DVec&, const eim_Image& ) not implemented for '%s'",
      imageClassName(*this));
}

void eim_Image::copy(int32, int32, const eim_Image&) {
  throw ert_NotImplementedError("copy( int32, int32, const eim_Image& ) not implemented for '%s'",
                                imageClassName(*this));
}

void eim_Image::copy(const eim_Image&, const ets_IntRect&) {
  throw ert_NotImplementedError(
      "copy( const eim_Image&, const ets_IntRect& ) not implemented for '%s'",
      imageClassName(*this));
}

// The two rotate overloads are independent as well; overriding the one with integers does not
// enable this one.
void eim_Image::rotate(const eim_Image&, float, const ets_Int2DVec&) {
  throw ert_NotImplementedError(
      "rotate( const eim_Image&, float, const ets_Int2DVec& ) not implemented for '%s'",
      imageClassName(*this));
}

void eim_Image::rotate(const eim_Image&, float, int32, int32) {
  throw ert_NotImplementedError(
      "rotate( const eim_Image&, float, int32, int32 ) not implemented for '%s'",
      imageClassName(*this));
}

void eim_Image::warp(const eim_Image&, const ets_Float2DAlt&, int32, int32) {
  throw ert_NotImplementedError(
      "eim_Image::warp( const eim_Image&, const ets_Float2Alt&, int32, int32 ) not implemented "
      "for %s",
      imageClassName(*this));
}

void eim_Image::mirrorX() {
  throw ert_NotImplementedError("mirrorX() not implemented for '%s'", imageClassName(*this));
}

void eim_Image::mirrorY() {
  throw ert_NotImplementedError("mirrorY() not implemented for '%s'", imageClassName(*this));
}

// Refuses inverted sections only. (3, 0, 3, 5) has no width and passes, (3, 0, 2, 5) throws. The
// caller's signature becomes the start of the message.
void eim_checkSection(const char* signatureA, const ets_IntRect& sectionA) {
  if (sectionA.x2() < sectionA.x1() || sectionA.y2() < sectionA.y1()) {
    throw ert_RangeError("%s: section (%i, %i, %i, %i) is inverted", signatureA, sectionA.x1(),
                         sectionA.y1(), sectionA.x2(), sectionA.y2());
  }
}

// A width or height of 0 is accepted, so callers have to cope with an empty target.
void eim_checkTargetSize(const char* signatureA, int32 widthA, int32 heightA) {
  if (widthA < 0 || heightA < 0) {
    throw ert_RangeError("%s: target size %i x %i is negative", signatureA, widthA, heightA);
  }
}

// Meant to run before pixels are allocated, so that a damaged size cannot ask for far more memory
// than the data behind it could fill.
void eim_checkStoredSize(const char* signatureA, esm_InStream& inA, int32 widthA, int32 heightA,
                         int32 bytesPerPixelA) {
  // Has to come first: the product of two negative sizes is positive and could pass the test
  // below.
  if (widthA < 0 || heightA < 0) {
    throw ert_Error("%s: stored size %i x %i is negative", signatureA, widthA, heightA);
  }
  const int64 leftL = ebs_bytesLeft(inA);
  // The product is formed in 64 bits, as 65536 × 65536 already exceeds an int32. Dividing the
  // bytes left avoids a second multiplication that could overflow: 10 bytes at 4 per pixel allow 2
  // pixels. A negative leftL skips the test, and a width of 0 passes with any height.
  if (leftL >= 0 && static_cast<int64>(widthA) * heightA > leftL / bytesPerPixelA) {
    throw ert_Error("%s: %i x %i pixels are more than the stream holds", signatureA, widthA,
                    heightA);
  }
}

// The target is const, so the drawing goes through a clone. The bitmap is drawn whole and at its
// own size, with no scaling.
void eim_drawOnCopy(const egr_Graphics& graphicsA, int32 xA, int32 yA, const egr_Bitmap& bitmapA,
                    const char* signatureA) {
  egr_GraphicsPtr copyL(graphicsA.clone());
  // Must precede the call below, which dereferences the copy.
  if (!copyL) throw ert_Error("%s: no copy of the drawing target", signatureA);
  copyL->drawBitmap(xA, yA, bitmapA.widthE, bitmapA.heightE, bitmapA, 0, 0, bitmapA.widthE,
                    bitmapA.heightE);
}

void eim_writeBareVersion(esm_OutStream& outA, int32 versionA) {
  ebs_Version(versionA).write(outA);
}

// In text both a bare number and a labelled line are understood; in binary just the bare form. The
// stored version is returned, not versionA, so a caller can tell an older record from a current
// one.
int32 eim_readBareVersion(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA) {
  if (inA.ascii()) {
    esm_skipWhite(inA);
    // A version starts with a digit; anything else is the labelled line.
    const uint8 nextL = inA.eof() ? 0 : inA._peek();
    if (nextL < '0' || nextL > '9') return ebs_version(inA, cidA, versionA, false);
  }
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(versionA).checkNewer(storedL, cidA);
  return storedL.versionE;
}

// In binary the sizes are two bare integers, width first; in text each has a label and a line of
// its own. eim_readStoredSizes expects exactly this order and these labels.
void eim_writeStoredSizes(esm_OutStream& outA, int32 widthA, int32 heightA) {
  if (!outA.ascii()) {
    outA.write(widthA);
    outA.write(heightA);
    return;
  }
  outA.write("width = ");
  outA.write(widthA);
  outA.write("\nheight = ");
  outA.write(heightA);
  outA.write("\n");
}

void eim_readStoredSizes(const char* signatureA, esm_InStream& inA, int32 bytesPerPixelA,
                         int32& widthA, int32& heightA) {
  if (inA.ascii()) inA.check("width =");
  inA.read(widthA);
  if (inA.ascii()) inA.check("height =");
  inA.read(heightA);
  // Runs after both sizes are consumed, so the bytes left are those that follow them. widthA and
  // heightA are already overwritten when this throws and then hold the refused values.
  eim_checkStoredSize(signatureA, inA, widthA, heightA, bytesPerPixelA);
}
