#include "tarsel_legacy/modules/scanfeature/vpf_scanhelpers.h"

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

void smoothLines(const uint8* srcA, int32 samplesA, int32 linesA, int32 lineStrideA,
                 int32 sampleStrideA, uint8* dstA) {
  for (int32 l = 0; l < linesA; ++l) {
    const uint8* sL = srcA + static_cast<int64>(l) * lineStrideA;
    uint8* dL = dstA + static_cast<int64>(l) * lineStrideA;
    auto atL = [sampleStrideA](int32 iA) { return static_cast<int64>(iA) * sampleStrideA; };
    // A line shorter than the kernel has no output 2 to copy to its ends
    // (the copies would read and write outside it): it is copied as it is.
    if (samplesA < 5) {
      for (int32 i = 0; i < samplesA; ++i) dL[atL(i)] = sL[atL(i)];
      continue;
    }
    for (int32 i = 2; i <= samplesA - 3; ++i) {
      const int32 dValueL = 2 * (sL[atL(i - 1)] + 3 * sL[atL(i)] + sL[atL(i + 1)]) -
                            sL[atL(i - 2)] - sL[atL(i + 2)];
      dL[atL(i)] = static_cast<uint8>(dValueL < 0 ? 0 : (dValueL > 2047 ? 255 : dValueL >> 3));
    }
    dL[atL(0)] = dL[atL(1)] = dL[atL(2)];
    dL[atL(samplesA - 1)] = dL[atL(samplesA - 2)] = dL[atL(samplesA - 3)];
  }
}

void smoothImage(const uint8* srcA, int32 widthA, int32 heightA, int32 strideA, uint8* dstA) {
  // An empty image has nothing to filter (its buffer would be sized below
  // zero).
  if (widthA <= 0 || heightA <= 0) return;
  std::vector<uint8> tmpL(static_cast<size_t>(heightA) * strideA);
  smoothLines(srcA, widthA, heightA, strideA, 1, tmpL.data());
  smoothLines(tmpL.data(), heightA, widthA, 1, strideA, dstA);
}

void appendFloat3DVec(ets_Float3DVecArr& arrA, const ets_Float3DVec& vecA) {
  ebs_appendElement<ets_Float3DVec>(arrA, vecA);
}

void appendFloat(ebs_FloatArr& arrA, float valueA) { ebs_appendElement(arrA, valueA); }

void appendInt(ebs_IntArr& arrA, int32 valueA) { ebs_appendElement(arrA, valueA); }

float nodeDistance(const egp_SpatialGraph& graphA, int32 id1A, int32 id2A) {
  return vde_nodeDistance(graphA, id1A, id2A);
}
