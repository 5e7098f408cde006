/*
 * Sets up a cropped work image around predicted node positions and carries the result back to the
 * original image. A rigid fit brings the input graph near the reference, an RBF map takes up what
 * the fit leaves over, and a shift moves the crop's corner to the origin. The way back applies
 * these in reverse: deform in work coordinates first, then invert the fit. Which nodes steer that
 * deformation can be chosen by weight and detection.
 */
#include "tarsel_legacy/modules/detector/vde_nodeframe.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"

void vde_warpNodeFrame(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                       const egp_SpatialGraph& refA, const ege_Cluster2D& nodesA, float marginXA,
                       float marginYA, float warpScaleThresholdA, bool interpolatedA,
                       eim_ByteImage& warpedA, ert_TmplArr<uint8>& bufferA, vde_NodeFrame& frameA,
                       const char* signatureA) {
  frameA.altE = egp_float2DAlt(inGraphA, refA, ets_RIGID_MIRROR);
  frameA.graphE = inGraphA;
  frameA.graphE.map(frameA.altE);
  // graphE holds the fitted input graph only until this map is set up from it; further down it is
  // overwritten with the mapped reference.
  ege_RBFMap2D rbfL;
  egp_setRBFMap2D(refA, frameA.graphE, rbfL, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  frameA.predictedE = nodesA;
  frameA.predictedE.map(rbfL);
  frameA.graphE = refA;
  frameA.graphE.map(rbfL);

  const ets_FloatRect boxL = frameA.predictedE.boundingBox();
  const ets_Float2DVec cornerL(boxL.xMin() - marginXA, boxL.yMin() - marginYA);
  const float widthL = boxL.width() + 2.0f * marginXA;
  const float heightL = boxL.height() + 2.0f * marginYA;
  // The crop is otherwise sized from the box as it comes: an input graph
  // far larger than the reference (or NaN positions) would ask for a work
  // image past any memory.
  if (!(widthL < 16384.0f && heightL < 16384.0f && widthL * heightL < 16777216.0f)) {
    throw ert_Error("%s:\nwork region of %g x %g pixels out of range", signatureA,
                    static_cast<double>(widthL), static_cast<double>(heightL));
  }
  // Nodes, graph and transform must all move by the same corner, or positions found in the crop
  // would not map back. The leftmost predicted node ends up at x = marginXA.
  frameA.predictedE.translate(ets_Float2DVec(-cornerL.xE, -cornerL.yE));
  frameA.graphE.translate(ets_Float2DVec(-cornerL.xE, -cornerL.yE));
  frameA.altE.vecE = frameA.altE.vecE - cornerL;
  eim_filterWarp(warpedA, imageA, frameA.altE, static_cast<int32>(widthL),
                 static_cast<int32>(heightL), bufferA, warpScaleThresholdA, interpolatedA);
}

egp_SpatialGraph vde_nodeFrameResult(const vde_NodeFrame& frameA, const ege_Cluster2D& srcA,
                                     const ege_Cluster2D& dstA) {
  egp_SpatialGraph graphL = frameA.graphE;
  ege_RBFMap2D deformL;
  deformL.setType(ege_RBF_LINEAR);
  deformL.setAltType(ets_RIGID_MIRROR);
  deformL.setSrcCluster(srcA);
  deformL.setDstCluster(dstA);
  deformL.init();
  // srcA and dstA are in work image coordinates, so the deformation has to come before the inverse
  // transform.
  graphL.map(deformL);
  graphL.map(frameA.altE.inverted());
  return graphL;
}

int32 vde_keptNodes(const ebs_FloatArr& weightsA, const ebs_BoolArr& detectedA, ebs_IntArr& orderA) {
  orderA = ebs_sortIndex(weightsA, 1);
  const int32 nL = weightsA.sizeE;
  // The first half, rounded down, is kept whether detected or not. With five nodes the count
  // starts at 2; if ranks 2 and 3 are detected and rank 4 is not, it ends at 4. The first
  // undetected node stops the run, even if detected ones follow.
  int32 kL = nL / 2;
  while (kL < nL && detectedA[orderA.dataE[kL]]) ++kL;
  return kL;
}
