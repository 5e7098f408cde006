/*
 * Holds and converts red, green and blue pixels. Sources arrive as a general image, are told apart
 * by type number or class, and are refused with an exception when no branch handles them. Section
 * copies size this image and then use the placed copy; rescale copies its section into the scratch
 * image and lets the shared halving and bilinear steps fill this one, while warp samples the
 * source through the inverse map. Painting and image-file streams go through a bitmap made by
 * exportBitmap. Reading fills a separate image and swaps it in last.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_compose.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_resample.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"

namespace {

// Binary write and read move 3 * sizeE raw bytes straight from and to dataE, so a padded pixel
// would change the stored form and put the byte counts out of step with the pixels.
static_assert(sizeof(ebs_RGBByte) == 3, "pixels are stored as they lie in memory");
constexpr int32 rgbImageVersion = 100;
// Must equal the number imageType() returns in the class: rgbImageOf compares the two, and a
// difference would make assignment, comparison, arithmetic and copying treat RGB images as an
// unhandled type.
constexpr int32 rgbImageType = 6;
constexpr const char* rgbImageReadSignature =
    "esm_InStream& eim_RGBByteImage::read( esm_InStream& inA )";

// Averages a pair for the halving steps of rescale, a half rounded up: 10 and 11 give (10 + 11 +
// 1) >> 1 = 11. The sums are formed in int, so 255 and 255 give 511 >> 1 = 255 without wrapping.
ebs_RGBByte rgbImageAverage(const ebs_RGBByte& aA, const ebs_RGBByte& bA) {
  return {static_cast<uint8>((aA.rE + bA.rE + 1) >> 1), static_cast<uint8>((aA.gE + bA.gE + 1) >> 1),
          static_cast<uint8>((aA.bE + bA.bE + 1) >> 1)};
}

// The RGB image |imageA| is, or null.
const eim_RGBByteImage* rgbImageOf(const eim_Image& imageA) {
  // The cheap type number is tested before the cast. An image that reports the number without
  // being of this class still gives null, so callers need to test the pointer alone.
  return imageA.imageType() == rgbImageType ? dynamic_cast<const eim_RGBByteImage*>(&imageA)
                                            : nullptr;
}

}  // namespace

const ebs_ClassId& eim_RGBByteImage::staticClassId() { return eim_classIdArr[0x13]; }

eim_RGBByteImage::eim_RGBByteImage(int32 widthA, int32 heightA) { size(widthA, heightA); }

eim_RGBByteImage::eim_RGBByteImage(const eim_Image& imageA) { operator=(imageA); }

// The bases are started afresh, so the reference count is not taken over from the source, and
// neither is its scratch image. The pixels follow by assignment.
eim_RGBByteImage::eim_RGBByteImage(const eim_RGBByteImage& imageA)
    : ert_RefCounted(), eim_TmplArrImage<ebs_RGBByte>() {
  operator=(imageA);
}

eim_RGBByteImage& eim_RGBByteImage::work() {
  return eim_workImage<eim_RGBByteImage>(workImageE);
}

eim_RGBByteImage& eim_RGBByteImage::operator=(const eim_RGBByteImage& imageA) {
  assignPixels(imageA);
  return *this;
}

// Chooses the conversion at run time: RGB pixels are copied, grey is repeated in the three
// channels, and luminance with chroma is converted pixel by pixel. Self-assignment returns at
// once, and an unhandled type throws before this image is resized.
eim_Image& eim_RGBByteImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  // The cast pointer selects the overload for this class; passing imageA on as it is would call
  // this same function again without end.
  if (const eim_RGBByteImage* rgbL = rgbImageOf(imageA)) return *this = *rgbL;
  if (imageA.imageType() == 1) {
    if (const auto* byteL = dynamic_cast<const eim_ByteImage*>(&imageA)) {
      size(byteL->widthE, byteL->heightE);
      for (int32 i = 0; i < sizeE; ++i) dataE[i] = {byteL->dataE[i], byteL->dataE[i], byteL->dataE[i]};
      return *this;
    }
  }
  if (imageA.imageType() == 9) {
    if (const auto* segmL = dynamic_cast<const eim_SegmLCByteImage*>(&imageA)) {
      // Each luminance pixel with the chroma sample covering it; offset or
      // partial chroma grids are first brought to full resolution.
      const int32 rL = segmL->log2SizeRatio();
      const eim_ByteImage& yL = segmL->yImage();
      const eim_UVByteImage& uvL = segmL->uvImage();
      // The direct loop needs each chroma sample to cover a whole square of luminance pixels. With
      // rL = 1 a chroma row of 4 covers 4 << 1 = 8 columns, so a luminance width of 7 takes the
      // slower way. The shift is made in 64 bits so that a large width cannot overflow.
      if (segmL->uvOffsetXE != 0 || segmL->uvOffsetYE != 0 ||
          (static_cast<int64>(uvL.widthE) << rL) != yL.widthE ||
          (static_cast<int64>(uvL.heightE) << rL) != yL.heightE) {
        // The source is const, so the chroma is resampled in a copy. If its size still differs
        // from the luminance, the exception leaves this image untouched; otherwise the assignment
        // enters this function again with the copy.
        eim_SegmLCByteImage fullL(*segmL);
        fullL.log2SizeRatio(0, eim_YUV_BLOCK_CENTRE);
        if (fullL.uvImage().widthE != yL.widthE || fullL.uvImage().heightE != yL.heightE) {
          throw ert_Error(
              "eim_Image& eim_RGBByteImage::operator=( const eim_Image& imageA ): chrominance "
              "image size %dx%d does not fit the luminance image size %dx%d",
              uvL.widthE, uvL.heightE, yL.widthE, yL.heightE);
        }
        return *this = fullL;
      }
      size(yL.widthE, yL.heightE);
      // Byte stores may alias the images' fields: the loop keeps its own.
      const int32 widthL = widthE;
      const int32 heightL = heightE;
      for (int32 y = 0; y < heightL; ++y) {
        const uint8* fromYL = yL.row(y);
        // Shifting finds the covering sample: with rL = 1, rows 6 and 7 both read chroma row 3,
        // and the columns below work the same way.
        const eim_UVByte* fromUvL = uvL.row(y >> rL);
        ebs_RGBByte* toL = row(y);
        for (int32 x = 0; x < widthL; ++x) {
          const eim_UVByte cL = fromUvL[x >> rL];
          ebs_RGBByte pL;
          eim_yuvToRgb(fromYL[x], cL.uE, cL.vE, pL.rE, pL.gE, pL.bE);
          toL[x] = pL;
        }
      }
      return *this;
    }
  }
  throw ert_Error(
      "eim_Image& eim_RGBByteImage::operator=( const eim_Image& imageA ): attempt to copy an "
      "unhandled type");
}

bool eim_RGBByteImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const eim_RGBByteImage* rgbL = rgbImageOf(imageA);
  // The sizes are compared before the pixels because std::equal reads sizeE pixels from the other
  // image without knowing its end.
  return rgbL != nullptr && rgbL->widthE == widthE && rgbL->heightE == heightE &&
         std::equal(dataE, dataE + sizeE, rgbL->dataE);
}

namespace {

// Shared by += and -=, which supply the operation on one pixel. Both the size and the type are
// checked before the first pixel changes, so an exception leaves the image whole. A wrong size is
// reported before a wrong type.
template <class Operation>
void rgbImageArithmetic(eim_RGBByteImage& imageA, const eim_Image& otherA, const char* signatureA,
                        const char* verbA, Operation operationA) {
  if (otherA.width() != imageA.widthE || otherA.height() != imageA.heightE) {
    throw ert_RangeError("%s: sizes do not fit", signatureA);
  }
  const eim_RGBByteImage* rgbL = rgbImageOf(otherA);
  if (rgbL == nullptr) throw ert_Error("%s: attempt to %s an unhandled type", signatureA, verbA);
  for (int32 i = 0; i < imageA.sizeE; ++i) operationA(imageA.dataE[i], rgbL->dataE[i]);
}

}  // namespace

eim_Image& eim_RGBByteImage::operator+=(const eim_Image& imageA) {
  rgbImageArithmetic(*this, imageA,
                     "eim_Image& eim_RGBByteImage::operator+=( const eim_Image& imageA )", "add",
                     [](ebs_RGBByte& aA, const ebs_RGBByte& bA) { aA += bA; });
  return *this;
}

eim_Image& eim_RGBByteImage::operator-=(const eim_Image& imageA) {
  rgbImageArithmetic(*this, imageA,
                     "eim_Image& eim_RGBByteImage::operator-=( const eim_Image& imageA )",
                     "subtract", [](ebs_RGBByte& aA, const ebs_RGBByte& bA) { aA -= bA; });
  return *this;
}

void eim_RGBByteImage::fill(ebs_RGBByte valueA) { std::fill(dataE, dataE + sizeE, valueA); }

void eim_RGBByteImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                            const ets_IntRect& sectionA) {
  eim_checkSection(
      "void eim_RGBByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
      "ets_IntRect& sectionA )",
      sectionA);
  // An empty source leaves the destination as it is, and does so before the type check, so even an
  // empty image of an unhandled type raises no error here.
  if (imageA.width() == 0 || imageA.height() == 0) return;
  if (&imageA == this) {
    throw ert_Error(
        "eim_RGBByteImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& ): "
        "destination and source is the same image");
  }
  // The ends are exclusive and computed in 64 bits, as a section's extent or its sum with the
  // position can exceed int32. A section of 5 columns placed at xA = -5 ends at 0; its last column
  // is -1, so nothing is shared and the copy stops with the message.
  const int64 xEndL = static_cast<int64>(xA) + (static_cast<int64>(sectionA.x2()) - sectionA.x1());
  const int64 yEndL = static_cast<int64>(yA) + (static_cast<int64>(sectionA.y2()) - sectionA.y1());
  if ((xA < 0 && xEndL - 1 < 0) || (xA > widthE && xEndL - 1 > widthE) ||
      (yA < 0 && yEndL - 1 < 0) || (yA > heightE && yEndL - 1 > heightE)) {
    ebs_printf(
        "eim_RGBByteImage::copy( int32, int32, const eim_Image& ): no section shared by "
        "destination and source rectangle");
    return;
  }
  const eim_RGBByteImage* sourceL = rgbImageOf(imageA);
  if (sourceL == nullptr) {
    throw ert_Error(
        "eim_RGBByteImage::copy( const eim_Image&, const ets_IntRect& ): source image type "
        "unknown");
  }
  eim_copyRepeatingEdges(*this, xA, yA, *sourceL, sectionA);
}

void eim_RGBByteImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  static const char* const signatureL =
      "eim_RGBByteImage::copy( const eim_Image&, const ets_IntRect& )";
  // This has to come before the sizing below, which would already have changed the source if both
  // were the same image.
  if (&imageA == this) {
    throw ert_Error("%s: destination and source is the same image", signatureL);
  }
  eim_checkSection(signatureL, sectionA);
  sizeToSection(signatureL, sectionA);
  copy(0, 0, imageA, sectionA);
}

// Going from 101 columns to 30, one halving gives 50 and drops the odd last column; 50 is less
// than 60, so the bilinear step does the rest, and the returned x2 is one less than that of rectA.
ets_IntRect eim_RGBByteImage::rescale(const eim_Image& imageA, const ets_IntRect& rectA,
                                      int32 widthA, int32 heightA) {
  static const char* const signatureL =
      "eim_RGBByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, int32 )";
  if (imageA.imageType() != rgbImageType && imageA.imageType() != 7) {
    throw ert_Error("%s: only color image types are supported", signatureL);
  }
  eim_checkSection(signatureL, rectA);
  eim_checkTargetSize(signatureL, widthA, heightA);
  if (rectA.isEmpty() || widthA == 0 || heightA == 0) {
    size(0, 0);
    return rectA;
  }
  eim_RGBByteImage& workL = work();
  // The section is complete in the scratch image before this image is sized, so an image can be
  // rescaled from itself.
  workL.copy(imageA, rectA);
  return eim_rescaleFromWork(
      workL, *this, rectA, widthA, heightA, rgbImageAverage,
      [](const ebs_RGBByte* upperA, const ebs_RGBByte* lowerA, const eim_RescaleTap& cA, float fyA) {
        const float fxL = cA.weightE;
        // Each row's horizontal blend is stored as bytes before the vertical blend, which runs in
        // float until toByte(). Keeping floats throughout would change some results.
        const ebs_RGBByte topL = upperA[cA.firstE] * (1 - fxL) + upperA[cA.secondE] * fxL;
        const ebs_RGBByte bottomL = lowerA[cA.firstE] * (1 - fxL) + lowerA[cA.secondE] * fxL;
        return (ebs_RGBFloat(topL) * (1 - fyA) + ebs_RGBFloat(bottomL) * fyA).toByte();
      });
}

void eim_RGBByteImage::warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                            int32 heightA) {
  eim_RGBByteImage copyL;
  const eim_RGBByteImage* sourceL = nullptr;
  // Another RGB image is read in place. This image itself is copied first, because sizing and
  // writing the target would destroy the pixels still to be sampled; a byte image is copied to
  // turn it into RGB.
  if (imageA.isA(staticClassId()) && &imageA != this) {
    sourceL = dynamic_cast<const eim_RGBByteImage*>(&imageA);
  } else if (imageA.isA(staticClassId()) || imageA.isA(eim_ByteImage::staticClassId())) {
    copyL = imageA;
    sourceL = &copyL;
  }
  if (sourceL == nullptr) {
    throw ert_Error("warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument");
  }
  size(widthA, heightA);
  // Sampling repeats border pixels, and an empty source has none to repeat, so the target gets a
  // plain default colour instead.
  if (sourceL->widthE == 0 || sourceL->heightE == 0) {
    fill(ebs_RGBByte{});
    return;
  }
  // The loops run over target pixels and ask where each came from, hence the inverse map. This
  // gives each target pixel exactly one value, where mapping source pixels forward could leave
  // gaps.
  const ets_Float2DAlt inverseL = altA.inverted();
  const ets_Float2DMat& mL = inverseL.matE;
  const int32 sourceWidthL = sourceL->widthE;
  const int32 sourceHeightL = sourceL->heightE;
  auto channelL = [&](float xA, float yA, uint8 ebs_RGBByte::*channelA) {
    const float valueL = eim_sampleBilinear(
        sourceWidthL, sourceHeightL, xA, yA,
        [&](int32 xA2, int32 yA2) -> float { return sourceL->row(yA2)[xA2].*channelA; });
    // Rounds to nearest with ties to even: 12.5 gives 12 and 13.5 gives 14.
    return static_cast<uint8>(eim_roundToInt(valueL));
  };
  for (int32 j = 0; j < heightA; ++j) {
    // The start is computed anew for each row, so rounding errors from the repeated additions do
    // not carry over to the next. If altA doubles the size, a11E is 0.5 and columns 0, 1, 2 sample
    // at 0, 0.5 and 1 past the start.
    float xL = mL.a12E * static_cast<float>(j) + inverseL.vecE.xE;
    float yL = mL.a22E * static_cast<float>(j) + inverseL.vecE.yE;
    ebs_RGBByte* toL = row(j);
    for (int32 i = 0; i < widthA; ++i) {
      toL[i] = {channelL(xL, yL, &ebs_RGBByte::rE), channelL(xL, yL, &ebs_RGBByte::gE),
                channelL(xL, yL, &ebs_RGBByte::bE)};
      xL += mL.a11E;
      yL += mL.a21E;
    }
  }
}

void eim_RGBByteImage::mirrorX() { reverseRows(); }

void eim_RGBByteImage::mirrorY() { reverseRowOrder(); }

egr_Bitmap& eim_RGBByteImage::exportBitmap(egr_Bitmap& bitmapA) const {
  const egr_PixelType typeL = bitmapA.pixelTypeE;
  auto refuseL = [&] {
    throw ert_NotImplementedError(
        "egr_Bitmap& eim_RGBByteImage::export( egr_Bitmap& bitmapA ) const: export of image to "
        "pixeltype '%s' is not implemented",
        egr_string(typeL).cStr());
  };
  // A type that names no pixel layout cannot size a bitmap; a bit mask is
  // sized like every bitmap before it is refused.
  if (!egr_isPixelType(typeL)) refuseL();
  // The caller's bitmap decides the pixel type and alignment; a size that differs is replaced by
  // this image's, and the old pixels are not needed since all are set below.
  if (bitmapA.widthE != widthE || bitmapA.heightE != heightE) {
    bitmapA.create(typeL, widthE, heightE, bitmapA.alignExpE);
  }
  if (typeL == egr_BIT_MASK) refuseL();
  for (int32 y = 0; y < bitmapA.pixelRows(); ++y) {
    const ebs_RGBByte* fromL = row(y);
    for (int32 x = 0; x < widthE; ++x) {
      const ebs_RGBByte& pL = fromL[x];
      // The three weights add up to 65536, so the shift by 16 returns to the byte range and 32768
      // rounds to nearest. White gives exactly 255, and pure red gives 5029748 >> 16 = 76.
      bitmapA.setPixel(x, y,
                       typeL == egr_BYTE_GRAY
                           ? (19596u * pL.rE + 38469u * pL.gE + 7471u * pL.bE + 32768) >> 16
                           : egr_compose(typeL, pL.rE, pL.gE, pL.bE, 0));
    }
  }
  return bitmapA;
}

eim_RGBByteImage& eim_RGBByteImage::operator=(const egr_Bitmap& bitmapA) {
  const egr_PixelType typeL = bitmapA.pixelTypeE;
  size(bitmapA.widthE, bitmapA.heightE);
  if (!egr_isPixelType(typeL)) {
    throw ert_NotImplementedError(
        "eim_RGBByteImage& eim_RGBByteImage::operator=( const egr_Bitmap& bitmapA ): assignment "
        "of bitmap of pixel type '%s' is not implemented",
        egr_string(typeL).cStr());
  }
  for (int32 y = 0; y < bitmapA.pixelRows(); ++y) {
    ebs_RGBByte* toL = row(y);
    for (int32 x = 0; x < widthE; ++x) {
      // The decomposition also delivers an alpha value, which this image has no place for, so it
      // is dropped.
      uint8 alphaL;
      egr_decompose(typeL, bitmapA.getPixel(x, y), toL[x].rE, toL[x].gE, toL[x].bE, alphaL);
    }
  }
  return *this;
}

void eim_RGBByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                             int32 heightA) const {
  eim_paintRescaled(*this, graphicsA, xA, yA, widthA, heightA);
}

void eim_RGBByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  // Nothing is drawn for an image without pixels, and no bitmap is made for it.
  if (sizeE == 0) return;
  egr_Bitmap bitmapL;
  bitmapL.create(egr_LONG_RGB, widthE, heightE, 2);
  exportBitmap(bitmapL);
  eim_drawOnCopy(graphicsA, xA, yA, bitmapL,
                 "void eim_RGBByteImage::paint( const egr_Graphics& graphicsA, int32 xA, int32 yA ) "
                 "const");
}

void eim_RGBByteImage::paint(const egr_Graphics& graphicsA) const { paint(graphicsA, 0, 0); }

esm_OutStream& eim_RGBByteImage::write(esm_OutStream& outA) const {
  const esm_IOType ioTypeL = outA.ioType();
  // Tests a range of enumerators, so their order matters: a type inserted between these two would
  // be written as a bitmap, here and in read().
  if (ioTypeL >= esm_IO_TIFF && ioTypeL <= esm_IO_PPM) {
    egr_Bitmap bitmapL;
    bitmapL.create(egr_LONG_RGB, widthE, heightE, 2);
    exportBitmap(bitmapL);
    bitmapL.write(outA);
    return outA;
  }
  ebs_Object::write(outA);
  eim_writeBareVersion(outA, rgbImageVersion);
  if (outA.ascii()) {
    eim_writeStoredSizes(outA, widthE, heightE);
    // Rows without pixels write nothing, however many there are, where each
    // could end with its own line feed: a stored image of 0 columns and
    // 2^31 - 1 rows would otherwise write two gigabytes of empty lines.
    for (int32 y = 0; y < heightE && widthE > 0; ++y) {
      const ebs_RGBByte* fromL = row(y);
      for (int32 x = 0; x < widthE; ++x) {
        if (x > 0) outA.write(", ");
        fromL[x].write(outA);
      }
      outA.write("\n");
    }
    return outA;
  }
  eim_writeStoredSizes(outA, widthE, heightE);
  // A short write is reported, where its count could go unchecked: the
  // stored image would end short, with no word, and a reader would take the
  // next object's bytes for pixels.
  if (sizeE > 0 && outA.write(dataE, 1, 3 * static_cast<int64>(sizeE)) != 3 * static_cast<int64>(sizeE)) {
    throw ert_Error(
        "esm_OutStream& eim_RGBByteImage::write( esm_OutStream& outA ) const: could not write "
        "the pixels");
  }
  return outA;
}

// Takes the parts in the order write() puts them out: header, version, sizes, pixels.
esm_InStream& eim_RGBByteImage::read(esm_InStream& inA) {
  const esm_IOType ioTypeL = inA.ioType();
  if (ioTypeL >= esm_IO_TIFF && ioTypeL <= esm_IO_PPM) {
    egr_Bitmap bitmapL;
    bitmapL.read(inA);
    eim_RGBByteImage readL;
    readL = bitmapL;
    swapPixels(readL);
    return inA;
  }
  ebs_Object::read(inA);
  eim_readBareVersion(inA, classId(), rgbImageVersion);
  int32 widthL = 0, heightL = 0;
  eim_readStoredSizes(rgbImageReadSignature, inA, 3, widthL, heightL);
  eim_RGBByteImage readL(widthL, heightL);
  if (inA.ascii()) {
    for (int32 i = 0; i < readL.sizeE; ++i) {
      // Commas stand between the pixels of a row but not between rows: with a width of 4, pixels 1
      // to 3 are preceded by one and pixel 4, the first of the next row, is not.
      if (i % std::max(widthL, 1) != 0) inA.check(",");
      readL.dataE[i].read(inA);
    }
  } else if (readL.sizeE > 0 && inA.read(readL.dataE, 1, 3 * static_cast<int64>(readL.sizeE)) !=
                                    3 * static_cast<int64>(readL.sizeE)) {
    throw ert_Error("%s: could not read binary value", rgbImageReadSignature);
  }
  // Reached only once all pixels are in, so an exception above discards readL and leaves this
  // image's pixels as they were.
  swapPixels(readL);
  return inA;
}
