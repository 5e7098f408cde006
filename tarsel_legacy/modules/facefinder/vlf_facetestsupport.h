// Tests only: a small face-like cascade (a dark centre cell in a bright
// surround of 3 × 3 cells, darker above), scenes of such faces on a noisy
// grey ground, and the best of a pass's records.
#ifndef TARSEL_FACEFINDER_VLF_FACETESTSUPPORT_H_
#define TARSEL_FACEFINDER_VLF_FACETESTSUPPORT_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/detector/vde_detinfo.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"

inline constexpr int32 chanDetPatch = 12;

// A 12 × 12 cascade of a face-like pattern on a 3 × 3 grid of cells: the
// first stage wants a dark centre in a bright surround (the closer the
// match, the higher the activity), the second a darker upper half. Further
// stages repeat the first.
inline vlf_CompactRectFeature chanDetBandFeature(int32 stagesA = 2) {
  vlf_CompactRectFeature featureL;
  featureL.patchWidthE = featureL.patchHeightE = chanDetPatch;
  featureL.invAreaE = 1.0f / (chanDetPatch * chanDetPatch);
  featureL.minVarianceE = 400.0f;  // the background noise stays below
  ebs_ShortArr sizesL;
  ebs_FloatArr rejL;
  sizesL.size(stagesA);
  rejL.size(stagesA);
  for (int32 i = 0; i < stagesA; ++i) {
    sizesL[i] = i == 1 ? 1 : 4;
    rejL[i] = 0.0f;
  }
  featureL.stageSizeArrE = sizesL;
  featureL.rejThrArrE = rejL;
  featureL.fprArrE = rejL;
  featureL.atomArrE.size(sizesL.sum());
  int32 nL = 0;
  for (int32 i = 0; i < stagesA; ++i) {
    for (int32 j = 0; j < sizesL[i]; ++j) {
      vlf_CompactRectData& aL = featureL.atomArrE[nL++];
      aL.argOffset = 134217728;
      aL.actShift = 12;
      aL.x = aL.y = 0;
      if (i == 1) {
        aL.w = chanDetPatch;
        aL.h = chanDetPatch / 2;
        aL.type = 3;  // upper cell minus lower cell
        aL.argWeight = 80;
        for (int32 k = 0; k < 16; ++k) aL.actArr[k] = k <= 7 ? static_cast<int8>(2 * (8 - k)) : -20;
      } else {
        // Surround minus eight times the centre, quantised four times over
        // for a finer grading.
        aL.w = aL.h = chanDetPatch / 3;
        aL.type = 6;
        aL.argWeight = static_cast<uint16>(6 + 3 * j);
        for (int32 k = 0; k < 16; ++k) aL.actArr[k] = k >= 9 ? static_cast<int8>(10 * (k - 8)) : -5;
      }
    }
  }
  vlf_Specs specsL;
  specsL.transDevE = 1.0f;  // scan step 2
  specsL.rollDevE = 15.0f;
  featureL.specs(specsL);
  featureL.resetActiveStages();
  return featureL;
}

struct ChanDetFace {
  int32 x, y, side;
  bool turned;  // the second dark cell right of the centre instead of above
};

// Grey 128 with a little noise; each face a bright square (210) of 3 × 3
// cells whose centre cell and the one above it (or right of it) are dark
// (40).
inline eim_ByteImage chanDetScene(int32 widthA, int32 heightA,
                                  const std::vector<ChanDetFace>& facesA) {
  eim_ByteImage imageL(widthA, heightA);
  uint32 stateL = 12345;
  for (int32 i = 0; i < widthA * heightA; ++i) {
    stateL = stateL * 1103515245u + 12345u;
    imageL.dataE[i] = static_cast<uint8>(118 + ((stateL >> 16) % 21));
  }
  for (const ChanDetFace& f : facesA) {
    const int32 cellL = f.side / 3;
    for (int32 y = 0; y < f.side; ++y) {
      for (int32 x = 0; x < f.side; ++x) {
        const int32 cxL = x / cellL;
        const int32 cyL = y / cellL;
        const bool darkL =
            (cxL == 1 && cyL == 1) || (f.turned ? (cxL == 2 && cyL == 1) : (cxL == 1 && cyL == 0));
        imageL.row(f.y + y)[f.x + x] = darkL ? 40 : 210;
      }
    }
  }
  return imageL;
}

// The record of the highest act.
inline vde_DetInfo chanDetBest(const std::vector<vde_DetInfo>& recordsA) {
  vde_DetInfo bestL = recordsA.at(0);
  for (const vde_DetInfo& r : recordsA) {
    if (r.actE > bestL.actE) bestL = r;
  }
  return bestL;
}

#endif  // TARSEL_FACEFINDER_VLF_FACETESTSUPPORT_H_
