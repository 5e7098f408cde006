// Tests only: colour images of the detector's input class, a work image's
// tables around a patch, and small hand-set colour features.
#ifndef TARSEL_PRECISION_VCF_TESTSUPPORT_H_
#define TARSEL_PRECISION_VCF_TESTSUPPORT_H_

#include <functional>
#include <random>

#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/precision/vcf_image3c.h"
#include "tarsel_legacy/modules/precision/vcf_patch.h"
#include "tarsel_legacy/modules/precision/vcf_rectfeature.h"

// A full-chroma Y, UV image whose pixel (x, y) has channel c =
// |valueA|(x, y, c).
inline eim_SegmLCByteImage vcfTestImage(int32 widthA, int32 heightA,
                                        const std::function<int32(int32, int32, int32)>& valueA) {
  eim_SegmLCByteImage imageL;
  imageL.size(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      const int32 iL = y * widthA + x;
      imageL.yImage().dataE[iL] = static_cast<uint8>(valueA(x, y, 0));
      imageL.uvImage().dataE[iL].uE = static_cast<uint8>(valueA(x, y, 1));
      imageL.uvImage().dataE[iL].vE = static_cast<uint8>(valueA(x, y, 2));
    }
  }
  return imageL;
}

inline eim_SegmLCByteImage vcfTestNoise(int32 widthA, int32 heightA, uint32 seedA) {
  std::mt19937 rngL(seedA);
  std::uniform_int_distribution<int32> distL(0, 255);
  return vcfTestImage(widthA, heightA, [&](int32, int32, int32) { return distL(rngL); });
}

// A work image and its tables, with a patch over them.
struct VcfTestTables {
  explicit VcfTestTables(const eim_SegmLCByteImage& imageA, int32 patchWA = 24,
                         int32 patchHA = 24) {
    work = imageA;
    work.integralImages(sum, sqr);
    patch.init(patchWA, patchHA, sum, sqr);
  }
  vcf_Image3C work;
  eim_IntImage sum;
  eim_IntImage sqr;
  vcf_Patch patch;
};

// A rect feature of |stagesA| stages of one Y atom each (pattern 3, upper
// half bright) that every patch passes unless its thresholds say otherwise;
// specs roll 0, roll dev 20, trans dev 1, colour format 1.
inline vcf_RectFeature vcfTestRectFeature(int32 stagesA, float rejA = -1000.0f, float panA = 0.0f) {
  vcf_RectFeature fL;
  fL.patchWidthE = 24;
  fL.patchHeightE = 24;
  fL.invAreaE = 1.0f / 576.0f;
  fL.stageSizeArrE.size(stagesA);
  fL.rejThrArrE.size(stagesA);
  fL.fprArrE.size(stagesA);
  fL.dataArrE.size(stagesA);
  for (int32 k = 0; k < stagesA; ++k) {
    fL.stageSizeArrE[k] = 1;
    fL.rejThrArrE[k] = rejA;
    fL.fprArrE[k] = 0.5f;
    vcf_RectData& aL = fL.dataArrE[k];
    aL.x = 4;
    aL.y = static_cast<uint8>(2 + k % 4);
    aL.w = 16;
    aL.h = 8;
    aL.type = 3 * 4;
    aL.argWeight = 1;
    aL.argOffset = 1 << 27;
    for (int32 i = 0; i < 16; ++i) aL.actArr[i] = static_cast<int8>(8 * i - 64);
    aL.actShift = 12;
  }
  fL.specsE.rollDevE = 20.0f;
  fL.specsE.transDevE = 1.0f;
  fL.specsE.panE = panA;
  fL.specsE.colorFormatE = 1;
  fL.resetActiveStages();
  return fL;
}

#endif  // TARSEL_PRECISION_VCF_TESTSUPPORT_H_
