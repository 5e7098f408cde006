/*
 * Builds the normalised face image in one pass and cuts patches out of it afterwards. build()
 * scales the reference graph, derives the box from the selected landmarks, checks its size and
 * then takes one of two warps, both of which leave image, graph and positions in the same
 * coordinates. patch() only reads that result, so build() has to come first, and the next build()
 * replaces it.
 */
#include "tarsel_legacy/modules/facecode/vfh_patchframe.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

void vfh_PatchFrame::build(epi_CommonDCR& dcrA, const vfh_PatchFrameParam& paramA, const char* signatureA) {
  const eim_Image& imageL = dcrA.image(epi_MAIN_BYTE_IMAGE);
  const egp_SpatialGraph& carrierGraphL = dcrA.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  vfh_scaledReference(*paramA.refGraphE, paramA.eyeDistanceE, graphE, signatureA);
  const int32 halfL = paramA.patchWidthE >> 1;
  // This first selection serves only to measure the box in the scaled reference's own coordinates;
  // the positions kept for patch() are selected again once the graph has been moved.
  const ege_Cluster2D maskedL = vfr_selectedPositions(graphE, paramA.patchBitE);
  float x0L = 0.0f, y0L = 0.0f, x1L = 0.0f, y1L = 0.0f;
  for (int32 i = 0; i < maskedL.sizeE; ++i) {
    const ets_Float2DVec& pL = maskedL.dataE[i];
    // The first landmark seeds all four bounds, so the zeros they start with do not pull the box
    // towards the origin. With no landmark selected the zeros stay.
    if (i == 0 || pL.xE < x0L) x0L = pL.xE;
    if (i == 0 || pL.yE < y0L) y0L = pL.yE;
    if (i == 0 || pL.xE > x1L) x1L = pL.xE;
    if (i == 0 || pL.yE > y1L) y1L = pL.yE;
  }
  x0L -= static_cast<float>(halfL);
  y0L -= static_cast<float>(halfL);
  const float widthL = x1L + static_cast<float>(halfL) - x0L;
  const float heightL = y1L + static_cast<float>(halfL) - y0L;
  // The box's size is otherwise truncated to pixels unchecked: a size that
  // is no number (an eye distance of NaN or infinity) or beyond 32 bits has
  // no integer (an undefined conversion), and a box beyond
  // vfh_maxFramePixels, far beyond any face, would have a stray model value
  // take gigabytes of memory; both are refused.
  const double sideL = paramA.warpImageE ? 0.0 : static_cast<double>(paramA.patchWidthE);
  const double maxL = static_cast<double>(vfh_maxFramePixels);
  const double wideL = static_cast<double>(widthL) + sideL;
  const double highL = static_cast<double>(heightL) + sideL;
  // The comparisons are negated as a whole because a NaN fails each of them and so ends in the
  // throw. By then graphE already holds the new scaled graph, while imageE and positionsE are
  // still those of the last call.
  if (!(std::fabs(wideL) <= maxL && std::fabs(highL) <= maxL && std::fabs(wideL * highL) <= maxL)) {
    throw ert_Error("%s:\nnormalised face of %g x %g pixels is too large", signatureA,
                    static_cast<double>(widthL), static_cast<double>(heightL));
  }
  const int32 wL = static_cast<int32>(widthL);
  const int32 hL = static_cast<int32>(heightL);
  // The box's corner becomes the image's origin. With a patch width of 16 and landmarks from x =
  // 10 to 50, x0L is 2, the width 56, and the leftmost landmark lands at 8.
  graphE.translate(ets_Float2DVec(-x0L, -y0L));
  if (paramA.warpImageE) {
    egp_setRBFMap2D(graphE, carrierGraphL, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    imageE.warpInverse(imageL, rbfMapE, wL, hL);
  } else {
    // The rigid way keeps the face's own proportions, so landmarks may fall outside the
    // reference's box; a further half patch on each side makes room. In the example above the
    // width grows from 56 to 72 and the landmark moves from 8 to 16.
    graphE.translate(ets_Float2DVec(static_cast<float>(halfL), static_cast<float>(halfL)));
    const ets_Float2DAlt altL = egp_float2DAlt(carrierGraphL, graphE, ets_RIGID_MIRROR);
    imageE.warp(imageL, altL, wL + paramA.patchWidthE, hL + paramA.patchWidthE);
    inputE = carrierGraphL;
    // The carrier's graph is const, so a copy is taken through the same rigid map as the image.
    inputE.map(altL);
    egp_setRBFMap2D(graphE, inputE, rbfMapE, ets_RIGID_MIRROR, ege_RBF_THIN_PLATE_SPLINE);
    graphE.map(rbfMapE);
  }
  positionsE = vfr_selectedPositions(graphE, paramA.patchBitE);
}

void vfh_PatchFrame::patch(int32 indexA, int32 halfA, eim_FloatImage& patchA) const {
  const ets_Float2DVec& pL = positionsE.dataE[indexA];
  const int32 xL = static_cast<int16>(std::lround(pL.xE));
  const int32 yL = static_cast<int16>(std::lround(pL.yE));
  // The rectangle runs from centre minus half to centre plus half: centre 20 and half 8 give 12 to
  // 28, a side of 16.
  patchA.copy(imageE, ets_IntRect(xL - halfA, yL - halfA, xL + halfA, yL + halfA));
}

void vfh_subtractMean(ets_FloatVec& vecA) {
  if (vecA.sizeE == 0) return;
  // The sum is kept in double so that long vectors lose little to rounding. For 1, 2 and 6 the
  // mean is 3 and the vector becomes -2, -1, 3.
  double sumL = 0.0;
  for (int32 i = 0; i < vecA.sizeE; ++i) sumL += vecA.dataE[i];
  const float meanL = static_cast<float>(sumL / vecA.sizeE);
  for (int32 i = 0; i < vecA.sizeE; ++i) vecA.dataE[i] -= meanL;
}
