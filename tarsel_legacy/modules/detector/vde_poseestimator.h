// The contract of the objects that derive the head pose (a rotation matrix)
// from a landmark graph, with or without the image it was found in.
#ifndef TARSEL_DETECTOR_VDE_POSEESTIMATOR_H_
#define TARSEL_DETECTOR_VDE_POSEESTIMATOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmat.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class vde_PoseEstimator : public ebs_Object {
 public:
  vde_PoseEstimator() = default;
  vde_PoseEstimator(const vde_PoseEstimator&) : ert_RefCounted(), ebs_Object() {}
  ~vde_PoseEstimator() override = default;

  // Pose estimators (and derived) only; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The estimator's own operations, in slot order.
  virtual vde_PoseEstimator& operator=(const vde_PoseEstimator&) { return *this; }
  // A byte image goes to the byte-image form, any other image straight to
  // the graph-only form.
  virtual void process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                       ets_Float3DMat& outPoseMatA) const;
  // The graph-only form.
  virtual void process(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
                       ets_Float3DMat& outPoseMatA) const;
  // Throws "function is not implemented in %s" in the base.
  virtual void process(const egp_SpatialGraph& graphA, ets_Float3DMat& outPoseMatA) const;

  // The record "vde_PoseEstimator" (0x41F009).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_DETECTOR_VDE_POSEESTIMATOR_H_
