// What the two homogeneous cue images share: the periodic pixel index of a
// position and the stored form (header, version 1.00, "width = ",
// "height = ", "cue arr = "); with the pyramid images they share the
// extraction of cues.
#ifndef TARSEL_GABORCUE_EGC_HOMCUEIMGFORM_H_
#define TARSEL_GABORCUE_EGC_HOMCUEIMGFORM_H_

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

inline constexpr int32 egc_homCueImgVersion = 100;

// The index of the pixel nearest to (xA, yA), the position wrapped into the
// image; |fxA|, |fyA| receive the offsets from that pixel. Rounding follows
// the current mode (halves to even); the rounded position is held in 16 bits.
// An empty image throws "<signatureA>: image is empty".
inline int32 egc_homCueImgIndex(float xA, float yA, int32 widthA, int32 heightA, float& fxA,
                                float& fyA, const char* signatureA) {
  if (widthA <= 0 || heightA <= 0) throw ert_Error("%s: image is empty", signatureA);
  if (!(std::fabs(xA) < 1e9f) || !(std::fabs(yA) < 1e9f)) {
    throw ert_RangeError("%s: position (%g, %g) out of range", signatureA,
                         static_cast<double>(xA), static_cast<double>(yA));
  }
  const long rxL = std::lrint(xA);
  const long ryL = std::lrint(yA);
  fxA = xA - static_cast<float>(rxL);
  fyA = yA - static_cast<float>(ryL);
  int32 xL = static_cast<int16>(rxL) % widthA;
  int32 yL = static_cast<int16>(ryL) % heightA;
  if (xL < 0) xL += widthA;
  if (yL < 0) yL += heightA;
  return xL + yL * widthA;
}

template <class Image>
void egc_writeHomCueImg(esm_OutStream& outA, const Image& imageA) {
  evc_writeHeader(outA, imageA, egc_homCueImgVersion);
  evc_writeField(outA, "width = ", imageA.widthE);
  evc_writeField(outA, "height = ", imageA.heightE);
  evc_writeField(outA, "cue arr = ", imageA.cueArrE);
}

// Reads into |imageA| only when the stored sizes and jet count agree.
template <class Image, class Arr>
void egc_readHomCueImg(esm_InStream& inA, Image& imageA, Arr& arrA, const char* signatureA) {
  evc_readHeader(inA, imageA, egc_homCueImgVersion);
  int32 widthL = 0;
  int32 heightL = 0;
  evc_readField(inA, "width =", widthL);
  evc_readField(inA, "height =", heightL);
  evc_readField(inA, "cue arr =", arrA);
  if (widthL < 0 || heightL < 0 ||
      static_cast<int64>(widthL) * heightL != static_cast<int64>(arrA.size())) {
    throw ert_Error("%s: %i x %i pixels but %i jets", signatureA, widthL, heightL, arrA.size());
  }
  imageA.widthE = widthL;
  imageA.heightE = heightL;
}

// The jets of |imageA| at the cluster's points into |outA|, which must be a
// magnitude homogeneous array (or derived); it gets |bankA|.
template <class Image>
evc_CueCollection& egc_extractAbsCues(const Image& imageA, const egc_GaborParam& bankA,
                                      const ege_Cluster2D& clusterA, evc_CueCollection& outA) {
  auto* outL = outA.isA(egc_AbsHomCueArr::staticClassId())
                   ? dynamic_cast<egc_AbsHomCueArr*>(&outA)
                   : nullptr;
  if (outL == nullptr) {
    throw ert_Error("evc_CueCollection& extractCues( const ege_Cluster2D& clusterA, "
                    "evc_CueCollection& outCueCollectionA ) const: cannot store cues in '%s'",
                    outA.classId().nameE);
  }
  const int32 countL = clusterA.size();
  outL->create(countL, bankA);
  for (int32 i = 0; i < countL; ++i) outL->cue(i, imageA.cue(clusterA.dataE[i]));
  return outA;
}

// The magnitude/phase cue images extract no cues.
[[noreturn]] inline void egc_throwAPhExtractCues() {
  throw ert_NotImplementedError(
      "evc_CueCollection& egc_APhHomCueImg::extractCues( const ege_Cluster2D& clusterA, "
      "evc_CueCollection& outCueCollectionA ) const: function is not implemented");
}

#endif  // TARSEL_GABORCUE_EGC_HOMCUEIMGFORM_H_
