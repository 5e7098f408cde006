// Head poses as angles and rotation matrices in two Euler conventions, the
// same with a scale factor ("rigid" parameters), and the centre of a
// detection window. A pose vector is (tilt, pan, roll) in degrees; a rigid
// vector (tilt, pan, roll, scale), values beyond the fourth ignored.
#ifndef TARSEL_DETECTOR_VDE_POSE_H_
#define TARSEL_DETECTOR_VDE_POSE_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

// 0: Rz(roll) · Ry(−pan) · Rx(−tilt); 1: Rz(roll) · Rx(−tilt) · Ry(−pan).
// Other values are refused ("unhandled convention '%i'").
enum vde_EulerConvention : int32 {
  vde_EULER_ROLL_PAN_TILT = 0,
  vde_EULER_ROLL_TILT_PAN = 1,
};

// The rotation; a tilt whose cosine is below 1e-4 is scaled by 0.9999, a
// pan with |cos| below 1e-4 moved away from ±90 the same way.
ets_Float3DMat vde_poseMat(const ets_Float3DVec& poseVecA, vde_EulerConvention conventionA);
ets_Float3DVec vde_poseVec(const ets_Float3DMat& poseMatA, vde_EulerConvention conventionA);
// scale · rotation; fewer than four values are refused.
ets_Float3DMat vde_rigidMat(const ets_FloatVec& rigidVecA, vde_EulerConvention conventionA);
// (tilt, pan, roll, det^(1/3)).
ets_FloatVec vde_rigidVec(const ets_Float3DMat& rigidMatA, vde_EulerConvention conventionA);
// (x + s · (pw >> 1), y + s · (ph >> 1), s): the centre of the window.
// The scaled-orthographic fit s · R · p + t whose first two components
// approximate the 2D points (least squares, rows orthogonalised
// symmetrically; a flat point set keeps a proper rotation). Clusters of
// different sizes ("cluster-sizes differ") and empty ones ("clusters are
// empty") are refused.
ets_Float3DAlt vde_rigidAlt(const ege_Cluster3D& srcA, const ege_Cluster2D& dstA);
// vde_rigidAlt of the model graph's positions and the image graph's (x, y)
// for the non-negative ids both graphs hold, in the model graph's order.
ets_Float3DAlt vde_rigidAltOfGraphs(const egp_SpatialGraph& modelA, const egp_SpatialGraph& imageA);
ets_Float3DVec vde_centerOfUls(const ets_Float3DVec& ulsA, int32 patchWidthA, int32 patchHeightA);
ets_FloatVec vde_poseFloatVec(const ets_Float3DVec& vecA);
// The inverse; a singular matrix (determinant exactly 0) gives the zero
// matrix.
ets_Float3DMat vde_inverse(const ets_Float3DMat& matA);
// The (x, y) distance of the nodes with ids id1A and id2A (walking the nodes
// in order, the last occurrence of each until both are seen); -1 when
// either is missing.
float vde_nodeDistance(const egp_SpatialGraph& graphA, int32 id1A, int32 id2A);
// Appends a node with the id at the position.
void vde_appendNode(egp_SpatialGraph& graphA, int32 idA, const ets_Float3DVec& positionA);

#endif  // TARSEL_DETECTOR_VDE_POSE_H_
