/*
 * Keeps a stack of images in which each level is reduced from the one before it. Assignment and
 * arithmetic go to level 0 through the virtual operators of its class, and create() then derives
 * the remaining levels. The level class is remembered in baseClassIdE and compared by address, so
 * a missing level can be made on demand, even from const methods. The depth has to be set before
 * pixels are assigned, because changing it drops the levels.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_pyramidalimage.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"

namespace {

constexpr int32 pyramidVersion = 100;

// Rows [fromA, toA) of |toImageA| as the rounded means of the 2 × 2 blocks
// of |fromImageA|, channel by channel.
template <class Element, class Mean>
void pyramidHalveRows(const eim_TmplArrImage<Element>& fromImageA, eim_TmplArrImage<Element>& toImageA,
                      int32 fromA, int32 toA, Mean meanA) {
  // The target's width sets the number of blocks, so the source needs at least twice that width
  // and twice toA rows; nothing is checked here. create() brings the levels to matching sizes
  // first.
  const int32 widthL = toImageA.widthE;
  const int64 strideL = fromImageA.widthE;
  for (int32 y = fromA; y < toA; ++y) {
    const Element* pL = fromImageA.dataE + 2 * y * strideL;
    const Element* qL = pL + strideL;
    Element* outL = toImageA.dataE + static_cast<int64>(y) * widthL;
    for (int32 x = 0; x < widthL; ++x) {
      outL[x] = meanA(pL[2 * x], pL[2 * x + 1], qL[2 * x], qL[2 * x + 1]);
    }
  }
}

// Adding 2 before the shift rounds halves up: 1, 2, 2, 2 sum to 7, and 9 >> 2 is 2. Four times 255
// gives 1022 >> 2 = 255, so the cast loses nothing.
uint8 pyramidMean(uint32 aA, uint32 bA, uint32 cA, uint32 dA) {
  return static_cast<uint8>((aA + bA + cA + dA + 2) >> 2);
}

}  // namespace

const ebs_ClassId& eim_PyramidalImage::staticClassId() { return eim_classIdArr[0x12]; }

// The vector starts with one null pointer, which already counts as depth 1; the image behind it is
// made by the first level0() call.
eim_PyramidalImage::eim_PyramidalImage()
    : levelsE(1), baseClassIdE(&eim_ByteImage::staticClassId()) {}

eim_PyramidalImage::eim_PyramidalImage(const eim_PyramidalImage& imageA)
    : ert_RefCounted(), eim_Image(), levelsE(1), baseClassIdE(&eim_ByteImage::staticClassId()) {
  // The members are first set up as in the default constructor, because the assignment reads the
  // current depth and level class.
  operator=(imageA);
}

// Even a const query such as width() may create the image here, which is why levelsE is mutable.
eim_Image& eim_PyramidalImage::level0() const {
  if (!levelsE[0]) levelsE[0].create(*baseClassIdE);
  return *levelsE[0];
}

// The index is not checked, so callers must keep it in [0, depth() - 1]; image() does this for
// outside callers. A missing level takes the class of the actual level 0.
eim_Image& eim_PyramidalImage::level(int32 indexA) const {
  if (indexA == 0) return level0();
  if (!levelsE[indexA]) levelsE[indexA].create(level0().classId());
  return *levelsE[indexA];
}

const eim_Image& eim_PyramidalImage::image(int32 indexA) const {
  if (indexA < 0 || indexA >= depth()) {
    throw ert_RangeError(
        "const eim_Image& eim_PyramidalImage::image( int32 indexA ) const: indexA = %i is out of "
        "range [ 0, %i ]",
        indexA, depth() - 1);
  }
  return level(indexA);
}

void eim_PyramidalImage::depth(int32 depthA) {
  // Setting the present depth again keeps the pixels. Any other valid depth loses them, level 0
  // included.
  if (depthA == depth()) return;
  if (depthA <= 0) {
    throw ert_RangeError(
        "void eim_PyramidalImage::depth( int32 depthA ): depthA = %i must be higher than 0",
        depthA);
  }
  exactSizeE = false;
  levelsE.clear();
  levelsE.resize(static_cast<size_t>(depthA));
}

// The depth falls back to 1, but baseClassIdE stays, so the new level 0 has the same class as
// before.
void eim_PyramidalImage::free() {
  levelsE.clear();
  levelsE.resize(1);
  level0();
}

void eim_PyramidalImage::size(int32 widthA, int32 heightA) {
  // The cap at 62 keeps the 64-bit shift defined for very deep pyramids.
  const int32 shiftL = std::min(depth() - 1, 62);
  const int64 maskL = (INT64_C(1) << shiftL) - 1;
  // With depth 3 the mask is 3: 640 & 3 is 0 and passes, 642 & 3 is 2 and throws. The test comes
  // before the loop, so a refused size leaves the levels as they were.
  if ((widthA & maskL) != 0 || (heightA & maskL) != 0) {
    throw ert_RangeError(
        "void eim_PyramidalImage::size( int32 widthA, int32 heightA ): cannot allocate pyramid of "
        "depth %i from width = %i and height = %i",
        depth(), widthA, heightA);
  }
  for (int32 i = 0; i < depth(); ++i) {
    if (!levelsE[i]) levelsE[i].create(*baseClassIdE);
    // Shifting an int32 by 32 or more is undefined, so levels that deep are given size 0 directly.
    levelsE[i]->size(i < 32 ? widthA >> i : 0, i < 32 ? heightA >> i : 0);
  }
}

void eim_PyramidalImage::assignImage(const eim_Image& imageA) {
  // On a change of class each level is replaced, because create() casts the levels to the class of
  // level 0. The new levels are empty, and the size comparison below then sees that.
  if (&imageA.classId() != baseClassIdE) {
    baseClassIdE = &imageA.classId();
    for (eim_ImagePtr& levelL : levelsE) levelL.create(*baseClassIdE);
  }
  if (imageA.width() != width() || imageA.height() != height()) {
    // Throws if the image cannot be halved depth() - 1 times, before any pixel is copied.
    size(imageA.width(), imageA.height());
  }
  level0() = imageA;
  create();
}

eim_PyramidalImage& eim_PyramidalImage::operator=(const eim_PyramidalImage& imageA) {
  // The depth must be taken over first: it decides which sizes size() accepts and how many levels
  // create() builds.
  if (imageA.depth() != depth()) depth(imageA.depth());
  assignImage(imageA.level0());
  return *this;
}

eim_Image& eim_PyramidalImage::operator=(const eim_Image& imageA) {
  if (imageA.compoundType() == compoundType()) {
    // A pyramid must not become a level of another pyramid, so it is handed to the overload that
    // takes its level 0.
    if (const auto* pyramidL = dynamic_cast<const eim_PyramidalImage*>(&imageA)) {
      return *this = *pyramidL;
    }
  }
  assignImage(imageA);
  return *this;
}

bool eim_PyramidalImage::operator==(const eim_Image& imageA) const {
  // Only a different image type gets an answer. Two pyramids throw, even when both are the same
  // object.
  if (imageA.imageType() != imageType()) return false;
  throw ert_NotImplementedError(
      "bool eim_PyramidalImage::operator==( const eim_PyramidalImage& /* pyramidalImageA */ ) "
      "const: not impleneted");
}

eim_Image& eim_PyramidalImage::arithmetic(const eim_Image& imageA, const char* nameA,
                                          eim_Image& (eim_Image::*operatorA)(const eim_Image&)) {
  const auto* pyramidL = imageA.compoundType() == compoundType()
                             ? dynamic_cast<const eim_PyramidalImage*>(&imageA)
                             : nullptr;
  if (pyramidL != nullptr) {
    // Only level 0 of the two pyramids is combined, so their depths may differ. For a plain image
    // the size check is left to the operator of level 0.
    if (pyramidL->width() != width() || pyramidL->height() != height()) {
      throw ert_RangeError(
          "eim_Image& eim_PyramidalImage::%s( const eim_Image& imageA ): images differ in size",
          nameA);
    }
    (level0().*operatorA)(pyramidL->level0());
  } else {
    (level0().*operatorA)(imageA);
  }
  // The upper levels still show the old level 0 until this call.
  create();
  return *this;
}

eim_Image& eim_PyramidalImage::operator+=(const eim_Image& imageA) {
  // The member pointer names the base class operator, but the call through it is virtual and runs
  // the version of level 0's class.
  return arithmetic(imageA, "operator+=", &eim_Image::operator+=);
}

eim_Image& eim_PyramidalImage::operator-=(const eim_Image& imageA) {
  return arithmetic(imageA, "operator-=", &eim_Image::operator-=);
}

eim_Image& eim_PyramidalImage::operator*=(const eim_Image& imageA) {
  return arithmetic(imageA, "operator*=", &eim_Image::operator*=);
}

void eim_PyramidalImage::create() {
  const int32 depthL = depth();
  if (depthL < 2) return;
  eim_Image& baseL = level0();
  // The levels are built in bands of 2^(depth - 1) rows of level 0; an
  // image without a whole band builds nothing, whatever its class.
  const int32 bandL = depthL - 1 < 31 ? 1 << (depthL - 1) : 0;
  const int32 bandsL = bandL > 0 ? baseL.height() / bandL : 0;
  if (bandsL == 0) return;
  const bool greyL = baseL.isA(eim_ByteImage::staticClassId());
  const bool colourL = baseL.isA(eim_RGBByteImage::staticClassId());
  const bool yuvL = baseL.isA(eim_SegmLCByteImage::staticClassId());
  // Refused before any upper level is touched. Level 0 already holds its new pixels at this point.
  if (!greyL && !colourL && !yuvL) {
    throw ert_Error("void eim_PyramidalImage::create() : instance of baseImageL '%s' is not handled",
                    baseL.classId().nameE);
  }
  // Every level of its size before it is written.
  for (int32 i = 1; i < depthL; ++i) {
    if (level(i).width() != (baseL.width() >> i) || level(i).height() != (baseL.height() >> i) ||
        &level(i).classId() != &baseL.classId()) {
      if (&level(i).classId() != &baseL.classId()) levelsE[i].create(baseL.classId());
      // One call resizes all levels, so the loop can stop at the first mismatch.
      size(baseL.width(), baseL.height());
      break;
    }
  }
  if (yuvL) {
    // Segmented images are reduced a whole level at a time. The order matters, since level i reads
    // the finished level i - 1.
    for (int32 i = 1; i < depthL; ++i) {
      static_cast<eim_SegmLCByteImage&>(level(i)).downsampleBy2(
          static_cast<const eim_SegmLCByteImage&>(level(i - 1)), static_cast<eim_YuvSampleType>(1));
    }
    return;
  }
  // Band by band, each level row right after the two rows it reads.
  for (int32 k = 0; k < bandsL; ++k) {
    for (int32 i = 1; i < depthL; ++i) {
      // At least 1, because i is at most depthL - 1 and bandL is 2^(depthL - 1).
      const int32 rowsL = bandL >> i;
      if (greyL) {
        pyramidHalveRows(static_cast<const eim_ByteImage&>(level(i - 1)),
                         static_cast<eim_ByteImage&>(level(i)), k * rowsL, (k + 1) * rowsL,
                         pyramidMean);
      } else {
        // The cast holds because the class check and the segmented branch above leave only colour
        // images here.
        pyramidHalveRows(static_cast<const eim_RGBByteImage&>(level(i - 1)),
                         static_cast<eim_RGBByteImage&>(level(i)), k * rowsL, (k + 1) * rowsL,
                         [](const ebs_RGBByte& aA, const ebs_RGBByte& bA, const ebs_RGBByte& cA,
                            const ebs_RGBByte& dA) {
                           ebs_RGBByte meanL;
                           meanL.rE = pyramidMean(aA.rE, bA.rE, cA.rE, dA.rE);
                           meanL.gE = pyramidMean(aA.gE, bA.gE, cA.gE, dA.gE);
                           meanL.bE = pyramidMean(aA.bE, bA.bE, cA.bE, dA.bE);
                           return meanL;
                         });
      }
    }
  }
}

void eim_PyramidalImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                               int32 heightA) const {
  level0().paint(graphicsA, xA, yA, widthA, heightA);
}

void eim_PyramidalImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  level0().paint(graphicsA, xA, yA);
}

esm_OutStream& eim_PyramidalImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // The class id and version are in the stream by the time the exception is thrown, so a caller
  // that catches it has a partly written record.
  ebs_version(outA, classId(), pyramidVersion, false);
  throw ert_NotImplementedError(outA.ascii() ? "write(esm_OutStream& outA) not yet implemented"
                                             : "write( esm_OutStream& outA ) not yet implemented");
}

esm_InStream& eim_PyramidalImage::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  // The version is checked before the exception below, so a newer record fails with the version
  // error instead.
  ebs_version(inA, classId(), pyramidVersion, false);
  throw ert_NotImplementedError(inA.ascii() ? "read(esm_InStream& inA) not yet implemented"
                                            : "read( esm_InStream& inA ) not yet implemented");
}
