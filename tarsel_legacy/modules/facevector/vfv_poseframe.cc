#include "tarsel_legacy/modules/facevector/vfv_poseframe.h"

#include <cfloat>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

void vfv_normalizedReference(const ebs_ObjectRef& refGraphA, float eyeDistanceA,
                             egp_SpatialGraph& graphA, const char* signatureA) {
  vfr_copyReference(refGraphA, graphA, signatureA);
  const int32 leftL = graphA.nodeIndex(0);
  const int32 rightL = graphA.nodeIndex(1);
  if (leftL < 0 || rightL < 0) throw ert_Error("%s:\nreference graph has no eye nodes", signatureA);
  const float distanceL = (graphA.position(leftL) - graphA.position(rightL)).norm();
  if (!(distanceL > 0.0f)) throw ert_Error("%s:\nreference eye nodes coincide", signatureA);
  ets_Float3DVec meanL;
  for (int32 i = 0; i < graphA.size(); ++i) meanL += graphA.position(i);
  meanL *= 1.0f / static_cast<float>(graphA.size());
  const float scaleL = eyeDistanceA / distanceL;
  for (int32 i = 0; i < graphA.size(); ++i) {
    ets_Float3DVec& pL = graphA.position(i);
    pL = (pL - meanL) * scaleL;
  }
}

void vfv_checkCommonNodes(const egp_SpatialGraph& aA, const egp_SpatialGraph& bA,
                          const char* signatureA) {
  for (int32 i = 0; i < aA.size(); ++i) {
    const int32 idL = aA.spatialNode(i).idE;
    if (idL >= 0 && bA.nodeIndex(idL) >= 0) return;
  }
  throw ert_Error("%s:\nno common nodes", signatureA);
}

void vfv_mapAllNodes(egp_SpatialGraph& graphA, const ets_Float3DAlt& altA) {
  for (int32 i = 0; i < graphA.size(); ++i) graphA.position(i) = altA * graphA.position(i);
}

// The normal is turned by the pose's matrix alone. Mapped as a point, with
// the pose's translation added (its work-image position, tens of pixels
// against a normal of length about the scale), the z of the normalised
// result would tell where the face lies in the work image rather than how
// the cue faces the camera, and every pair would be weighed about evenly.
float vfv_facingZ(const ets_Float3DAlt& poseA, const ets_Float3DVec& surfaceA) {
  ets_Float3DVec vL = poseA.matE * surfaceA;
  vL.normalize();
  return vL.zE;
}

void vfv_weighPair(const ets_Float3DAlt& poseA, const ets_Float3DVec& surfaceAA,
                   const ets_Float3DVec& surfaceBA, float weightExpA, ets_FloatVec& vecAA,
                   ets_FloatVec& vecBA) {
  const double wAL = std::exp(-static_cast<double>(weightExpA) * vfv_facingZ(poseA, surfaceAA));
  const double wBL = std::exp(-static_cast<double>(weightExpA) * vfv_facingZ(poseA, surfaceBA));
  vecAA *= static_cast<float>(wAL / (wAL + wBL));
  vecBA *= static_cast<float>(wBL / (wAL + wBL));
}

void vfv_PoseFrame::build(const ebs_ObjectRef& refGraphA, float eyeDistanceA, float borderA,
                          const vfv_CueModel& symModelA, const eim_ByteImage& imageA,
                          const egp_SpatialGraph& graphA, bool histEqualizationA,
                          const char* signatureA) {
  vfv_normalizedReference(refGraphA, eyeDistanceA, referenceE, signatureA);
  vfv_checkCommonNodes(referenceE, graphA, signatureA);
  const ets_Float3DAlt firstL = vde_rigidAltOfGraphs(referenceE, graphA);
  const float s0L = firstL.matE.row0().norm();
  const ets_Float3DMat unitL = firstL.matE * (s0L > 0.0f ? 1.0f / s0L : 1.0f);
  ets_Float3DVec anglesL = vde_poseVec(unitL, vde_EULER_ROLL_TILT_PAN);
  anglesL.zE = 0.0f;
  const ets_Float3DAlt turnL(ets_Float3DVec(), vde_poseMat(anglesL, vde_EULER_ROLL_TILT_PAN));
  egp_SpatialGraph turnedL(referenceE);
  egp_SpatialGraph cuesL = symModelA.cueGraph();
  vfv_mapAllNodes(turnedL, turnL);
  vfv_mapAllNodes(cuesL, turnL);
  float x1L = FLT_MAX, y1L = FLT_MAX, x2L = -FLT_MAX, y2L = -FLT_MAX;
  for (int32 i = 0; i < cuesL.size(); ++i) {
    const ets_Float3DVec& pL = cuesL.position(i);
    x1L = std::fmin(x1L, pL.xE);
    y1L = std::fmin(y1L, pL.yE);
    x2L = std::fmax(x2L, pL.xE);
    y2L = std::fmax(y2L, pL.yE);
  }
  x1L -= borderA;
  y1L -= borderA;
  x2L += borderA;
  y2L += borderA;
  const double widthL = std::nearbyint(static_cast<double>(x2L) - x1L);
  const double heightL = std::nearbyint(static_cast<double>(y2L) - y1L);
  // The box is otherwise warped at whatever size the cues and the border
  // give: a negative or non-finite size has no image, and a huge one would
  // overflow the int32 sizes or exhaust the memory.
  if (!(widthL >= 0.0 && widthL <= 8192.0 && heightL >= 0.0 && heightL <= 8192.0)) {
    throw ert_Error("%s:\nwork image %g x %g out of range", signatureA, widthL, heightL);
  }
  const ets_Float3DAlt shiftL(ets_Float3DVec(-x1L, -y1L, 0.0f), ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1));
  vfv_mapAllNodes(turnedL, shiftL);
  const ets_Float2DAlt toWorkL = egp_float2DAlt(graphA, turnedL, ets_RIGID_MIRROR);
  eim_filterWarp(workImageE, imageA, toWorkL, static_cast<int32>(widthL), static_cast<int32>(heightL),
                 bufferE, 3.0f, true);
  egp_SpatialGraph landmarksL(graphA);
  for (int32 i = 0; i < landmarksL.size(); ++i) {
    ets_Float3DVec& pL = landmarksL.position(i);
    const ets_Float2DVec xyL = toWorkL * pL.xy();
    pL = ets_Float3DVec(xyL.xE, xyL.yE, 0.0f);
  }
  poseE = vde_rigidAltOfGraphs(referenceE, landmarksL);
  vfv_mapAllNodes(referenceE, poseE);
  egp_setRBFMap2D(referenceE, landmarksL, warpE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  if (histEqualizationA) histEqualizationE.equalize(workImageE, workImageE);
}
