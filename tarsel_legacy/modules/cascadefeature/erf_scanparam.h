// The parameters of a multi-scale scan, in units of a scan feature's
// reference distance (the distance of its first two reference points).
#ifndef TARSEL_CASCADEFEATURE_ERF_SCANPARAM_H_
#define TARSEL_CASCADEFEATURE_ERF_SCANPARAM_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class erf_ScanParam : public ebs_Object {
 public:
  erf_ScanParam() = default;
  erf_ScanParam(const erf_ScanParam& paramA) : ert_RefCounted(), ebs_Object() {
    operator=(paramA);
  }
  ~erf_ScanParam() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any erf_ScanParam: the values are not compared.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 with the class-name label, then the four labelled floats.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual erf_ScanParam& operator=(const erf_ScanParam& paramA);

  // The record "erf_ScanParam" (0x1F004).
  static const ebs_ClassId& staticClassId();

  float refGridBaseE = 0;
  float minRefDistanceE = 0;
  float maxRefDistanceE = 0;
  float scaleStepFactorE = 0;
};

// The scales a client with |clientA| scans with a feature that prefers
// |preferredA|, whose reference distance at scale 1 is |refDistanceA| and
// whose patch is |patchWidthA| × |patchHeightA|, over an image of
// |imageWidthA| × |imageHeightA|. Empty when the distance is 0 or a step
// factor is not above 1 (the ladder would not climb).
std::vector<float> erf_scanScales(const erf_ScanParam& clientA, const erf_ScanParam& preferredA,
                                  float refDistanceA, int32 patchWidthA, int32 patchHeightA,
                                  int32 imageWidthA, int32 imageHeightA);

#endif  // TARSEL_CASCADEFEATURE_ERF_SCANPARAM_H_
