/*
 * Implements assignment, comparison, section copies, mirroring and the stored form of an image of
 * u, v byte pairs. Operations that take a general image first establish that it is a chroma image
 * and then work on the pixel array directly or through shared helpers. The two section copies
 * share one path: the form without a position sizes this image to the section and calls the other
 * at (0, 0). Writing and reading mirror each other field by field, so a change to one needs the
 * same change in the other.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"

#include <algorithm>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imagetypes.h"

namespace {

// The binary form passes the pixel array as raw bytes and counts two per pixel, so padding in the
// struct would corrupt stored images.
static_assert(sizeof(eim_UVByte) == 2, "pixels are stored as they lie in memory");
constexpr int32 uvImageVersion = 100;
constexpr const char* uvImageReadSignature = "esm_InStream& eim_UVByteImage::read( esm_InStream& inA )";

// Gives null unless both the type number and the dynamic type fit, so callers must test the result
// before using it.
const eim_UVByteImage* uvImageOf(const eim_Image& imageA) {
  return imageA.imageType() == 8 ? dynamic_cast<const eim_UVByteImage*>(&imageA) : nullptr;
}

}  // namespace

const ebs_ClassId& eim_UVByteImage::staticClassId() { return eim_classIdArr[0x1A]; }

eim_UVByteImage::eim_UVByteImage(int32 widthA, int32 heightA, bool exactSizeA) {
  size(widthA, heightA);
  exactSize(exactSizeA);
}

eim_UVByteImage::eim_UVByteImage(const eim_UVByteImage& imageA)
    : ert_RefCounted(), eim_TmplArrImage<eim_UVByte>() {
  operator=(imageA);
}

eim_UVByteImage& eim_UVByteImage::operator=(const eim_UVByteImage& imageA) {
  if (&imageA == this) return *this;
  // Sizing comes first because it provides the array that is filled, and sizeE below then counts
  // the pixels of the new size.
  size(imageA.widthE, imageA.heightE);
  std::copy(imageA.dataE, imageA.dataE + sizeE, dataE);
  return *this;
}

eim_Image& eim_UVByteImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  // The type is settled before anything is resized, so a refused assignment leaves this image
  // unchanged.
  const eim_UVByteImage* uvL = uvImageOf(imageA);
  if (uvL == nullptr) {
    throw ert_Error(
        "eim_Image& eim_UVByteImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unhandled type \"%s\"",
        eim_toString(imageA.imageType()).cStr());
  }
  // The dereferenced pointer has the exact class, which selects the typed overload; passing imageA
  // on would call this operator again without end.
  return *this = *uvL;
}

bool eim_UVByteImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const eim_UVByteImage* uvL = uvImageOf(imageA);
  // Sizes are compared before pixels, which keeps std::equal within both arrays. It also separates
  // 3 by 2 from 2 by 3, which hold six pixels each.
  return uvL != nullptr && uvL->widthE == widthE && uvL->heightE == heightE &&
         std::equal(dataE, dataE + sizeE, uvL->dataE);
}

void eim_UVByteImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                           const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "void eim_UVByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
      "ets_IntRect& sectionA )";
  eim_checkSection(signatureL, sectionA);
  // The order of these checks decides the outcome: an empty source returns silently whatever its
  // type, and a placement that misses this image only prints, even for a source type that would
  // otherwise throw.
  if (imageA.size() == 0) return;
  if (&imageA == this) {
    throw ert_Error("%s:\ndestination and source is the same image", signatureL);
  }
  if (eim_placementMisses(xA, yA, sectionA, widthE, heightE)) {
    ebs_printf("%s:\nno section shared by destination and source rectangle", signatureL);
    return;
  }
  const eim_UVByteImage* sourceL = dynamic_cast<const eim_UVByteImage*>(&imageA);
  if (sourceL == nullptr || !imageA.isA(staticClassId())) {
    throw ert_Error("%s:\n: source image (%s) not handled", signatureL, imageA.classId().nameE);
  }
  eim_copyRepeatingEdges(*this, xA, yA, *sourceL, sectionA);
}

void eim_UVByteImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "void eim_UVByteImage::copy( const eim_Image& imageA, const ets_IntRect& sectionA )";
  // This must come before the sizing below, which would change the source if it were the same
  // image.
  if (&imageA == this) {
    throw ert_Error("%s:\n: destination and source is the same image", signatureL);
  }
  eim_checkSection(signatureL, sectionA);
  sizeToSection(signatureL, sectionA);
  copy(0, 0, imageA, sectionA);
}

void eim_UVByteImage::mirrorX() { reverseRows(); }

void eim_UVByteImage::mirrorY() { reverseRowOrder(); }

void eim_UVByteImage::fill(eim_UVByte valueA) { std::fill(dataE, dataE + sizeE, valueA); }

esm_OutStream& eim_UVByteImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  eim_writeBareVersion(outA, uvImageVersion);
  if (outA.ascii()) {
    eim_writeStoredSizes(outA, widthE, heightE);
    // Rows without pixels write nothing, however many there are.
    for (int32 y = 0; y < heightE && widthE > 0; ++y) {
      const eim_UVByte* fromL = row(y);
      for (int32 x = 0; x < widthE; ++x) {
        // The separator stands only between pixels of a row, never at its end; read() expects
        // exactly that.
        if (x > 0) outA.write(", ");
        outA.write("[u = ");
        // Widened so that the byte is written as a number; read() takes it back as an int16.
        outA.write(static_cast<int16>(fromL[x].uE));
        outA.write(", v = ");
        outA.write(static_cast<int16>(fromL[x].vE));
        outA.write("]");
      }
      outA.write("\n");
    }
    return outA;
  }
  eim_writeStoredSizes(outA, widthE, heightE);
  // Widened before use as a byte count, since twice sizeE exceeds int32 from 1073741824 pixels on.
  const int64 bytesL = 2 * static_cast<int64>(sizeE);
  if (bytesL > 0 && outA.write(dataE, 1, bytesL) != bytesL) {
    throw ert_Error(
        "esm_OutStream& eim_UVByteImage::write( esm_OutStream& outA ) const: could not write "
        "the pixels");
  }
  return outA;
}

esm_InStream& eim_UVByteImage::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  eim_readBareVersion(inA, classId(), uvImageVersion);
  int32 widthL = 0, heightL = 0;
  eim_readStoredSizes(uvImageReadSignature, inA, 2, widthL, heightL);
  // The pixels are read into a new image that replaces this one only when
  // the whole form was read, where they could be read in place: a read that
  // fails half way would leave an image of the new size with half its
  // pixels stale.
  eim_UVByteImage readL(widthL, heightL);
  if (inA.ascii()) {
    for (int32 i = 0; i < readL.sizeE; ++i) {
      // A comma precedes each pixel except the first of a row: at width 3, pixels 1 and 2 need one
      // and pixel 3 does not. The width cannot be 0 here, because the loop would then have no
      // pixels.
      if (i % widthL != 0) inA.check(",");
      int16 uL = 0, vL = 0;
      inA.check("[u =");
      inA.read(uL);
      inA.check(", v =");
      inA.read(vL);
      inA.check("]");
      // Only the low byte is kept, so a text value of 256 becomes 0 and -1 becomes 255 without an
      // error.
      readL.dataE[i] = {static_cast<uint8>(uL & 0xFF), static_cast<uint8>(vL & 0xFF)};
    }
  } else {
    const int64 bytesL = 2 * static_cast<int64>(readL.sizeE);
    if (bytesL > 0 && inA.read(readL.dataE, 1, bytesL) != bytesL) {
      throw ert_Error("%s: could not read binary value", uvImageReadSignature);
    }
  }
  // Reached only after every pixel was read. The former pixels move into readL and go away with
  // it.
  swapPixels(readL);
  return inA;
}
