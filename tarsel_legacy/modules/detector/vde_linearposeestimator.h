// The pose estimator that fits a 3D reference graph to the found landmarks
// (a scaled-orthographic fit on the nodes both graphs hold) and keeps the
// rotation.
#ifndef TARSEL_DETECTOR_VDE_LINEARPOSEESTIMATOR_H_
#define TARSEL_DETECTOR_VDE_LINEARPOSEESTIMATOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/detector/vde_poseestimator.h"

class vde_LinearPoseEstimator : public vde_PoseEstimator {
 public:
  vde_LinearPoseEstimator() = default;
  vde_LinearPoseEstimator(const vde_LinearPoseEstimator& estimatorA)
      : ert_RefCounted(), vde_PoseEstimator() {
    operator=(estimatorA);
  }
  ~vde_LinearPoseEstimator() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vde_PoseEstimator& operator=(const vde_PoseEstimator& estimatorA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "ref graph = " and the reference.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  using vde_PoseEstimator::process;
  // The fit's matrix divided by the length of its first row; without a ref
  // graph "ref graph missing".
  void process(const egp_SpatialGraph& graphA, ets_Float3DMat& outPoseMatA) const override;
  virtual vde_LinearPoseEstimator& operator=(const vde_LinearPoseEstimator& estimatorA);

  // The record "vde_LinearPoseEstimator" (0x41F00A).
  static const ebs_ClassId& staticClassId();

  // An egp_SpatialGraph with 3D node positions.
  ebs_ObjectRef refGraphE;
};

#endif  // TARSEL_DETECTOR_VDE_LINEARPOSEESTIMATOR_H_
