/*
 * Computes a sigmoid with values from -1 to 1, and the list of Gabor magnitudes at given points of
 * an aligned face. The second function first warps the image to the reference graph, then
 * transforms the work image and reads one jet per point.
 */
#include "tarsel_legacy/modules/gender/vgc_bipolarsigmoid.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcue.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspctrf.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"

float vgc_bipolarSigmoid(float xA) {
  // Using e^x here too would give infinity / infinity, a NaN, for x = 1e6.
  if (xA > 0.0f) {
    const float eL = std::exp(-xA);
    return (1.0f - eL) / (1.0f + eL);
  }
  const float eL = std::exp(xA);
  return (eL - 1.0f) / (eL + 1.0f);
}

void vgc_gaborMagnitudes(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
                         const egp_SpatialGraph& refGraphA, int32 sideA,
                         const egc_GaborParam& paramA, const ege_Cluster2D& pointsA,
                         eim_ByteImage& workA, std::vector<float>& magnitudesA) {
  const ets_Float2DAlt altL = egp_float2DAlt(graphA, refGraphA, ets_RIGID);
  eim_filterWarp(workA, imageA, altL, sideA, sideA, 3.0f, true);
  egc_APhSpcTrf trafoL;
  trafoL.gaborParam(paramA);
  egc_APhSpcCueImg cueImageL;
  trafoL.transform(workA, cueImageL);
  // Values are appended, so a caller that reuses the vector must empty it first.
  for (int32 i = 0; i < pointsA.sizeE; ++i) {
    const auto& jetL = dynamic_cast<const egc_APhCue&>(
        cueImageL.cue(pointsA.dataE[i].xE, pointsA.dataE[i].yE));
    for (int32 k = 0; k < jetL.sizeE; ++k) magnitudesA.push_back(jetL.dataE[k].absE);
  }
}
