#include "tarsel_legacy/modules/pretemplate/vpt_cropframe.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

const eim_ByteImage& vpt_greyOf(const eim_Image& imageA, const char* signatureA,
                                const eim_SegmLCByteImage** colourA) {
  *colourA = nullptr;
  if (imageA.classId().isDerivedFrom(eim_SegmLCByteImage::staticClassId())) {
    if (const auto* segmL = dynamic_cast<const eim_SegmLCByteImage*>(&imageA)) {
      *colourA = segmL;
      return segmL->yImage();
    }
  }
  if (imageA.classId().isDerivedFrom(eim_ByteImage::staticClassId())) {
    if (const auto* byteL = dynamic_cast<const eim_ByteImage*>(&imageA)) return *byteL;
  }
  throw ert_Error("%s:\nunsupported imageA (%s); must be eim_ByteImage or eim_SegmLCByteImage", signatureA,
                  imageA.classId().nameE);
}

void vpt_rollCropSize(const ets_Float3DMat& matA, float widthA, float heightA, float& wA, float& hA) {
  const double aL = static_cast<double>(vde_poseVec(matA, vde_EULER_ROLL_TILT_PAN).zE) * 0.017453292519943295;
  const double c2L = std::cos(aL) * std::cos(aL);
  const double s2L = std::sin(aL) * std::sin(aL);
  wA = static_cast<float>(c2L * widthA + s2L * heightA);
  hA = static_cast<float>(c2L * heightA + s2L * widthA);
}

float vpt_referenceDistance(float distanceA, const char* signatureA) {
  if (!(distanceA > 0.0f)) throw ert_Error("%s:\nreference graph has no reference nodes", signatureA);
  return distanceA;
}

int32 vpt_cropPixels(double sizeA) {
  // A size is otherwise rounded to an integer unchecked: one of no number
  // (a degenerate face transform) or beyond 16 bits has none that makes a
  // crop (an undefined conversion, or gigabytes of memory): no pixels then.
  if (!(sizeA > 0.0 && sizeA < 65536.0)) return 0;
  return static_cast<int32>(std::lround(sizeA));
}
