// A staged cascade of colour wave atoms on a cols × cols grid: windowed
// wave energies quantised by 15 thresholds; a stage above its acceptance
// threshold accepts early. Read without acceptance thresholds it never
// accepts early.
#ifndef TARSEL_PRECISION_VCF_WAVEFEATURE_H_
#define TARSEL_PRECISION_VCF_WAVEFEATURE_H_

#include "tarsel_legacy/modules/precision/vcf_cascadefeature.h"
#include "tarsel_legacy/modules/precision/vcf_wavedata.h"

class vcf_WaveFeature : public vcf_CascadeFeature<vcf_WaveData> {
 public:
  vcf_WaveFeature() = default;
  vcf_WaveFeature(const vcf_WaveFeature& featureA)
      : ert_RefCounted(), vcf_CascadeFeature<vcf_WaveData>() {
    operator=(featureA);
  }
  ~vcf_WaveFeature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_Feature& operator=(const vcf_Feature& featureA) override {
    return static_cast<vcf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  vcf_WaveFeature& operator=(const vcf_WaveFeature& featureA);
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

  // The record "vcf_WaveFeature" (0x42700B).
  static const ebs_ClassId& staticClassId();

  int32 colsE = 0;
  ebs_FloatArr accThrArrE;

 protected:
  int32 gridSize() const override { return colsE; }
  const char* rollSignature() const override;
  const char* mirrorSignature() const override;

 private:
  // Adds the activations of atoms first … first + count − 1 to |hA|.
  void addAtoms(const vcf_Patch& patchA, int32 firstA, int32 countA, float& hA) const;
};

#endif  // TARSEL_PRECISION_VCF_WAVEFEATURE_H_
