// The landmarker module over bit-feature local detectors: one detector, or a
// collection run in turn on the same graph, refines the carrier's main
// landmark graph; a stored template is fitted onto it as the toolkit graph.
#ifndef TARSEL_FACEFINDER_VFR_VBFLANDMARKER_H_
#define TARSEL_FACEFINDER_VFR_VBFLANDMARKER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vfr_VbfLandmarker : public epi_Module {
 public:
  vfr_VbfLandmarker() = default;
  vfr_VbfLandmarker(const vfr_VbfLandmarker& otherA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(otherA));
  }
  ~vfr_VbfLandmarker() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, the bare version 1.00, "detector =" and "sdk graph =".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Without a detector or with an empty collection "detector is missing";
  // an element that is no vbf_LocalDetector "Incorrect detector attached".
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "vfr_VbfLandmarker" (0x40100C).
  static const ebs_ClassId& staticClassId();

  // A vbf_LocalDetector or an ebs_ObjectCollection of them.
  ebs_ObjectRef detectorE;
  // An egp_SpatialGraph, or empty.
  ebs_ObjectRef sdkGraphE;

 private:
  mutable ege_RBFMap2D rbfMapE;
};

#endif  // TARSEL_FACEFINDER_VFR_VBFLANDMARKER_H_
