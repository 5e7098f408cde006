// A cascade of features on one patch: the running sum of their activities
// with an early reject and an early accept threshold per feature, the
// result optionally squashed into a bounded range (reject −1.5 … −0.5,
// accept 0.5 … 1.5, through −0.5 … 0.5).
#ifndef TARSEL_SCANFEATURE_VPF_SEQUENCE_H_
#define TARSEL_SCANFEATURE_VPF_SEQUENCE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"

class vpf_Sequence : public vpf_Feature {
 public:
  vpf_Sequence() = default;
  vpf_Sequence(const vpf_Sequence& sequenceA) : ert_RefCounted(), vpf_Feature() {
    operator=(sequenceA);
  }
  ~vpf_Sequence() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00. Reading checks that every element is a feature whose
  // patch fits into the sequence's.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override {
    operator=(static_cast<const ebs_Object&>(featureA));
    return *this;
  }
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  virtual vpf_Sequence& operator=(const vpf_Sequence& sequenceA);

  // The record "vpf_Sequence" (0x41C002).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr featureArrE;
  ebs_FloatArr accThrArrE;
  ebs_FloatArr rejThrArrE;
  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  bool normalizedOutputE = false;
};

#endif  // TARSEL_SCANFEATURE_VPF_SEQUENCE_H_
