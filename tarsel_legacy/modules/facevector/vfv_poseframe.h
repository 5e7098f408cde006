// The pose-normalised frame that the symmetric creators share: the
// reference graph centred on its mean and scaled to the eye distance, the
// face warped without roll into a work image that holds all cues of the
// (symmetric) model plus a border, the 3D pose of the reference face in
// that image and the residual warp that carries the posed reference onto
// the landmarks. A cue's image position is then warp(xy(pose(position))).
// The members are work data of the creator that owns the frame.
#ifndef TARSEL_FACEVECTOR_VFV_POSEFRAME_H_
#define TARSEL_FACEVECTOR_VFV_POSEFRAME_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/modules/facevector/vfv_cuemodel.h"

class vfv_PoseFrame {
 public:
  // Builds the frame for |imageA| and its landmarks |graphA| (steps shared
  // by vfv_PatchFvc and vfv_AdvancedFvc). The reference must hold the eye
  // nodes ("reference graph has no eye nodes") and share a node id with
  // |graphA| ("no common nodes"); the work image is at most 8192 pixels a
  // side ("work image %g x %g out of range").
  void build(const ebs_ObjectRef& refGraphA, float eyeDistanceA, float borderA,
             const vfv_CueModel& symModelA, const eim_ByteImage& imageA,
             const egp_SpatialGraph& graphA, bool histEqualizationA, const char* signatureA);

  egp_SpatialGraph referenceE;
  ets_Float3DAlt poseE;
  ege_RBFMap2D warpE;
  eim_ByteImage workImageE;
  eim_HistEqualization histEqualizationE;
  ert_TmplArr<uint8> bufferE;
};

// A copy of the reference graph with the mean of all its nodes at the
// origin, scaled about it to |eyeDistanceA| between the nodes of ids 0 and
// 1; a reference without them throws "reference graph has no eye nodes",
// one whose eyes coincide "reference eye nodes coincide", an empty
// reference "reference graph missing".
void vfv_normalizedReference(const ebs_ObjectRef& refGraphA, float eyeDistanceA,
                             egp_SpatialGraph& graphA, const char* signatureA);
// "no common nodes" unless the graphs share a node id of at least 0.
void vfv_checkCommonNodes(const egp_SpatialGraph& aA, const egp_SpatialGraph& bA,
                          const char* signatureA);
// Every node moved by |altA| (matrix and translation).
void vfv_mapAllNodes(egp_SpatialGraph& graphA, const ets_Float3DAlt& altA);
// The z of the direction |matA|·|surfaceA|, normalised: -1 for a surface
// facing the camera.
float vfv_facingZ(const ets_Float3DAlt& poseA, const ets_Float3DVec& surfaceA);

// The visibility weights of a cue and its mirror: with w = exp(-|weightExpA|
// · z) for each surface, |vecAA| is scaled by w_a / (w_a + w_b) and |vecBA|
// by w_b / (w_a + w_b).
void vfv_weighPair(const ets_Float3DAlt& poseA, const ets_Float3DVec& surfaceAA,
                   const ets_Float3DVec& surfaceBA, float weightExpA, ets_FloatVec& vecAA,
                   ets_FloatVec& vecBA);

#endif  // TARSEL_FACEVECTOR_VFV_POSEFRAME_H_
