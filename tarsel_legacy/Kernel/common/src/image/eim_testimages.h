// Tests only: stand-ins for the image kinds whose classes come later, each
// an array of its pixel elements with the class record and the image type
// of that kind, and helpers for byte images.
#ifndef TARSEL_IMAGE_EIM_TESTIMAGES_H_
#define TARSEL_IMAGE_EIM_TESTIMAGES_H_

#include <initializer_list>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_rgbbyte.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

template <class Element, int32 TypeA, int32 IndexA>
class eimTestImage : public eim_TmplArrImage<Element> {
 public:
  eimTestImage(int32 widthA, int32 heightA, std::initializer_list<Element> pixelsA) {
    this->size(widthA, heightA);
    int32 iL = 0;
    for (const Element& pixelL : pixelsA) this->dataE[iL++] = pixelL;
  }
  const ebs_ClassId& classId() const override { return eim_classIdArr[IndexA]; }
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(TypeA); }
};

using eimTestFloatImage = eimTestImage<float, 2, 0x09>;
using eimTestComplexImage = eimTestImage<ebs_Complex, 3, 0x08>;
using eimTestAbsPhaseImage = eimTestImage<ebs_AbsPhase, 4, 0x01>;
using eimTestRgbImage = eimTestImage<ebs_RGBByte, 6, 0x13>;
using eimTestUvImage = eimTestImage<uint16, 8, 0x1A>;
using eimTestIntImage = eimTestImage<int32, 10, 0x10>;
using eimTestShortImage = eimTestImage<int16, 11, 0x16>;

// A byte image of |widthA| × |heightA| with |pixelsA| row by row.
inline eim_ByteImage eimTestBytes(int32 widthA, int32 heightA,
                                  std::initializer_list<int32> pixelsA) {
  eim_ByteImage imageL(widthA, heightA);
  int32 iL = 0;
  for (int32 pixelL : pixelsA) imageL.dataE[iL++] = static_cast<uint8>(pixelL);
  return imageL;
}

// The pixels row by row.
inline std::vector<int32> eimTestPixels(const eim_ByteImage& imageA) {
  return std::vector<int32>(imageA.dataE, imageA.dataE + imageA.sizeE);
}

#endif  // TARSEL_IMAGE_EIM_TESTIMAGES_H_
