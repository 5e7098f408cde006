// A staged cascade of colour quad atoms: 4 × 4 cell filters normalised by
// their block's own contrast and quantised by 15 thresholds.
#ifndef TARSEL_PRECISION_VCF_QUADFEATURE_H_
#define TARSEL_PRECISION_VCF_QUADFEATURE_H_

#include "tarsel_legacy/modules/precision/vcf_cascadefeature.h"
#include "tarsel_legacy/modules/precision/vcf_quaddata.h"

class vcf_QuadFeature : public vcf_CascadeFeature<vcf_QuadData> {
 public:
  vcf_QuadFeature() = default;
  vcf_QuadFeature(const vcf_QuadFeature& featureA)
      : ert_RefCounted(), vcf_CascadeFeature<vcf_QuadData>() {
    operator=(featureA);
  }
  ~vcf_QuadFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_Feature& operator=(const vcf_Feature& featureA) override {
    return static_cast<vcf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  vcf_QuadFeature& operator=(const vcf_QuadFeature& featureA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Bounded before anything is sized; ends with checkIntegrity(). A failure
  // leaves the feature as it was.
  esm_InStream& read(esm_InStream& inA) override;

  void checkIntegrity() const override;
  // The active stages' summed activations without thresholds.
  float activity(const vcf_Patch& patchA) const override;
  using vcf_Feature::evaluate;
  using vcf_Feature::test;
  int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const override;

  // The record "vcf_QuadFeature" (0x42700A).
  static const ebs_ClassId& staticClassId();
 protected:
  const char* rollSignature() const override;
  const char* mirrorSignature() const override;

 private:
  // Adds the activations of atoms first … first + count − 1 to |hA|.
  void addAtoms(const vcf_Patch& patchA, int32 firstA, int32 countA, float& hA) const;
};

#endif  // TARSEL_PRECISION_VCF_QUADFEATURE_H_
