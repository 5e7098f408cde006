// A staged cascade of colour rectangle atoms: one contrast factor per
// patch (16384 / Y deviation) scales every atom's integer response; the
// top four bits of the 28-bit argument pick the activation.
#ifndef TARSEL_PRECISION_VCF_RECTFEATURE_H_
#define TARSEL_PRECISION_VCF_RECTFEATURE_H_

#include "tarsel_legacy/modules/precision/vcf_cascadefeature.h"
#include "tarsel_legacy/modules/precision/vcf_rectdata.h"

class vcf_RectFeature : public vcf_CascadeFeature<vcf_RectData> {
 public:
  vcf_RectFeature() = default;
  vcf_RectFeature(const vcf_RectFeature& featureA)
      : ert_RefCounted(), vcf_CascadeFeature<vcf_RectData>() {
    operator=(featureA);
  }
  ~vcf_RectFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_Feature& operator=(const vcf_Feature& featureA) override {
    return static_cast<vcf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  vcf_RectFeature& operator=(const vcf_RectFeature& featureA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Bounded before anything is sized; ends with checkIntegrity(). A failure
  // leaves the feature as it was.
  esm_InStream& read(esm_InStream& inA) override;

  void checkIntegrity() const override;
  // The active stages' summed activations without thresholds; the variance
  // is raised to the minimum first (a flat patch gives 0).
  float activity(const vcf_Patch& patchA) const override;
  // Without the variance test, the factor from |invStdA|.
  int32 evaluate(const vcf_Patch& patchA, float invStdA, vcf_Opinion& opinionA) const override;
  int32 test(const vcf_Patch& patchA, float invStdA) const override;
  int32 test(const vcf_Patch& patchA) const override;
  // A patch whose Y variance is below the minimum (or that has none) is
  // rejected with nothing else of the opinion changed.
  int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const override;

  // The record "vcf_RectFeature" (0x427009).
  static const ebs_ClassId& staticClassId();

  float invAreaE = 0.0f;

 protected:
  const char* rollSignature() const override;
  const char* mirrorSignature() const override;

 private:
  float variance(const vcf_Patch& patchA) const;
  int32 run(const vcf_Patch& patchA, int32 normA, vcf_Opinion& opinionA) const;
  int32 stageSum(const vcf_Patch& patchA, int32 normA, int32 firstA, int32 countA) const;
};

#endif  // TARSEL_PRECISION_VCF_RECTFEATURE_H_
