// The landmarker module over any local detector: it refines the carrier's
// main landmark graph in place, optionally estimates the head pose, fits a
// stored template ("sdk graph") onto the refined landmarks as the toolkit
// graph and sets confidence and approval.
#ifndef TARSEL_FACEFINDER_VFR_VDELANDMARKER_H_
#define TARSEL_FACEFINDER_VFR_VDELANDMARKER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_VdeLandmarker : public epi_Module {
 public:
  vfr_VdeLandmarker() = default;
  vfr_VdeLandmarker(const vfr_VdeLandmarker& otherA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(otherA));
  }
  ~vfr_VdeLandmarker() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, the bare version 1.05 and the six fields; reads 1.00
  // to 1.04 with the fields of their time. A stored detector of 1.01 or
  // older that is a collection becomes a local-detector sequence (element
  // collections combined into one summed-area-table local detector each).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "vfr_VdeLandmarker" (0x40100D).
  static const ebs_ClassId& staticClassId();

  // A vde_LocalDetector.
  ebs_ObjectRef detectorE;
  // A vde_PoseEstimator, or empty.
  ebs_ObjectRef poseEstimatorE;
  // An egp_SpatialGraph, or empty.
  ebs_ObjectRef sdkGraphE;
  bool depthSdkGraphE = false;
  float confExpE = 1.0f;
  bool allowColorE = false;

 private:
  // The map from the template to the landmarks of the last run.
  mutable ege_RBFMap2D rbfMapE;
};

// c^e for the detector's confidence c; a negative c under a non-integral
// exponent counts as 0 (the power would be undefined).
float vfr_landmarkerConfidence(float confA, float expA);

#endif  // TARSEL_FACEFINDER_VFR_VDELANDMARKER_H_
