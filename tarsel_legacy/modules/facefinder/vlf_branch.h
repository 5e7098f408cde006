// A node of a decision tree of features: adds its evaluation feature's
// activity to the running activity and goes on with the positive
// continuation (sum not below the threshold) or the negative one.
#ifndef TARSEL_FACEFINDER_VLF_BRANCH_H_
#define TARSEL_FACEFINDER_VLF_BRANCH_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

class vlf_Branch : public vlf_Feature {
 public:
  vlf_Branch() = default;
  vlf_Branch(const vlf_Branch& branchA) : ert_RefCounted(), vlf_Feature() { operator=(branchA); }
  ~vlf_Branch() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Feature& operator=(const vlf_Feature& featureA) override {
    return static_cast<vlf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  // The four fields, the features by clone.
  vlf_Branch& operator=(const vlf_Branch& branchA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the fields with labels padded to 7 characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every reference must hold a feature (or nothing).
  esm_InStream& read(esm_InStream& inA) override;

  // Those of the evaluation feature.
  const vlf_Specs& specs() const override;
  using vlf_Feature::specs;
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  // The activity of the path on a fresh opinion.
  float activity(const vlf_Patch& patchA) const override;
  using vlf_Feature::evaluate;
  // opinion activity (and confidence) += the evaluation feature's activity;
  // below thrE → status −1 and on with negE, else status 0 and on with
  // posE. Without an evaluation feature the incoming status.
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override;
  // Applied to every feature present.
  void roll(float angleA) override;
  void mirror(float angleA) override;

  vlf_Feature* evalFeature() const;
  vlf_Feature* posFeature() const;
  vlf_Feature* negFeature() const;

  // The record "vlf_Branch" (0x425018).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef evalE;
  float thrE = 0.0f;
  ebs_ObjectRef posE;
  ebs_ObjectRef negE;
};

#endif  // TARSEL_FACEFINDER_VLF_BRANCH_H_
