// The graph filter of the image plane: the measured graph is reduced to
// the position, scale and roll of the best-fitting reference graph, each
// runs through its own scalar filter, and the output graph is the
// reference graph placed by the smoothed values.
#ifndef TARSEL_TRACKER_VTR_RIGIDPLANARFILTER_H_
#define TARSEL_TRACKER_VTR_RIGIDPLANARFILTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/tracker/vtr_filter.h"

class vtr_RigidPlanarFilter : public vtr_Filter {
 public:
  // Indices of the parameters and their filters.
  enum Param : int32 { X = 0, Y = 1, SCALE = 2, ROLL = 3, COUNT = 4 };

  vtr_RigidPlanarFilter() = default;
  vtr_RigidPlanarFilter(const vtr_RigidPlanarFilter& filterA) : ert_RefCounted(), vtr_Filter() {
    operator=(filterA);
  }
  ~vtr_RigidPlanarFilter() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "ref graph =", "x filter =", "y filter =", "scale
  // filter =", "roll filter =", "smoothness =" (labels padded to 15).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vtr_Filter& operator=(const vtr_Filter& filterA) override {
    operator=(static_cast<const ebs_Object&>(filterA));
    return *this;
  }

  void reset() override { resetPendingE = true; }
  // Log scale is ln(sqrt(det)) of the 2×2 fit, so that the rebuilt graph
  // has the measured size. Returns |confidenceA|.
  float process(float confidenceA, double timeStampA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  // The centred reference graph and 0 while a reset is pending.
  float predict(double timeA, egp_SpatialGraph& outGraphA) const override;
  // Stores the value and resets.
  void smoothness(float smoothnessA) override {
    smoothnessE = smoothnessA;
    reset();
  }
  virtual vtr_RigidPlanarFilter& operator=(const vtr_RigidPlanarFilter& filterA);

  // The record "vtr_RigidPlanarFilter" (0x42900F).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  ebs_ObjectRef filtersE[COUNT];
  float smoothnessE = 1.0f;

  // The current parameters (x, y, log scale, roll in radians).
  const float* params() const { return paramsE; }

 private:
  mutable bool resetPendingE = true;
  mutable float lastConfidenceE = 0.0f;
  mutable double lastTimeE = 0.0;
  mutable float paramsE[COUNT] = {0.0f, 0.0f, 0.0f, 0.0f};
};

#endif  // TARSEL_TRACKER_VTR_RIGIDPLANARFILTER_H_
