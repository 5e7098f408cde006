// Estimates the in-plane rotation of a face patch with n features trained
// for roll 0, 90/n, ... degrees of the first quadrant; the other quadrants
// are evaluated with the features turned in quarters.
#ifndef TARSEL_SCANFEATURE_VPF_ROLLESTIMATOR_H_
#define TARSEL_SCANFEATURE_VPF_ROLLESTIMATOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

class vpf_RollEstimator : public ebs_Object {
 public:
  vpf_RollEstimator() = default;
  vpf_RollEstimator(const vpf_RollEstimator& estimatorA) : ert_RefCounted(), ebs_Object() {
    operator=(estimatorA);
  }
  ~vpf_RollEstimator() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00: "feature arr =" and the array; reading refuses an
  // element that is no window feature.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vpf_RollEstimator& operator=(const vpf_RollEstimator& estimatorA);

  // The angle i · 90/n (i < 4n, above 180 less 360) within half of
  // |rollRangeDegA| of |rollMidDegA| whose feature gives the strictly
  // largest activity on the table patch; 0 when none qualifies. Its
  // activity goes to *actA (−3.4028235e38 when none).
  float angDeg(const uint32* iPatchA, int32 iWidthA, float invDevA, float rollMidDegA,
               float rollRangeDegA, float* actA) const;

  // The record "vpf_RollEstimator" (0x41C00F).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr featureArrE;

 private:
  mutable ebs_ObjectPtr workFeatureE;
};

#endif  // TARSEL_SCANFEATURE_VPF_ROLLESTIMATOR_H_
