// The graph filter in space: as the planar filter, with the out-of-plane
// angles; the parameters are x, y, log scale, tilt, pan and roll.
#ifndef TARSEL_TRACKER_VTR_RIGIDFILTER_H_
#define TARSEL_TRACKER_VTR_RIGIDFILTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/tracker/vtr_filter.h"

class vtr_RigidFilter : public vtr_Filter {
 public:
  // Indices of the parameters and their filters, in filtering order.
  enum Param : int32 { X = 0, Y = 1, SCALE = 2, TILT = 3, PAN = 4, ROLL = 5, COUNT = 6 };

  vtr_RigidFilter() = default;
  vtr_RigidFilter(const vtr_RigidFilter& filterA) : ert_RefCounted(), vtr_Filter() {
    operator=(filterA);
  }
  ~vtr_RigidFilter() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.01, "ref graph =", the x, y, scale, roll, pan and
  // tilt filters, "smoothness ="; a binary 1.00 form carries a second
  // version number.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vtr_Filter& operator=(const vtr_Filter& filterA) override {
    operator=(static_cast<const ebs_Object&>(filterA));
    return *this;
  }

  void reset() override { resetPendingE = true; }
  // Log scale is ln(det^0.333) of the 3×3 fit; the angles are the fit's
  // pose (convention 1). Returns |confidenceA|.
  float process(float confidenceA, double timeStampA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  float predict(double timeA, egp_SpatialGraph& outGraphA) const override;
  void smoothness(float smoothnessA) override {
    smoothnessE = smoothnessA;
    reset();
  }
  virtual vtr_RigidFilter& operator=(const vtr_RigidFilter& filterA);

  // The record "vtr_RigidFilter" (0x429006).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef refGraphE;
  ebs_ObjectRef filtersE[COUNT];
  float smoothnessE = 1.0f;

 private:
  mutable bool resetPendingE = true;
  mutable float lastConfidenceE = 0.0f;
  mutable double lastTimeE = 0.0;
  mutable float paramsE[COUNT] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

#endif  // TARSEL_TRACKER_VTR_RIGIDFILTER_H_
