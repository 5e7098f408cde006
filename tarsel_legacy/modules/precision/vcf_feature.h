// The interface of the precision detector's patch features: a feature
// stands for one pose (its vcf_Specs), judges one colour patch, continues
// the running verdict of a vcf_Opinion and returns its status (−1
// rejected, 0 passed all active stages, 1 accepted early). Operations a
// feature does not support throw "function is not available in <class>"
// ("Function" for the setters and checks).
#ifndef TARSEL_PRECISION_VCF_FEATURE_H_
#define TARSEL_PRECISION_VCF_FEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/modules/precision/vcf_opinion.h"
#include "tarsel_legacy/modules/precision/vcf_patch.h"
#include "tarsel_legacy/modules/precision/vcf_specs.h"

class vcf_Feature : public ebs_Object {
 public:
  vcf_Feature() = default;
  vcf_Feature(const vcf_Feature&) : ert_RefCounted(), ebs_Object() {}
  ~vcf_Feature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any other feature.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  virtual vcf_Feature& operator=(const vcf_Feature& featureA);
  // The scan step: floor(2 · trans dev of specs()).
  virtual int32 step() const;
  virtual int32 patchWidth() const = 0;
  virtual int32 patchHeight() const = 0;
  virtual int32 atoms() const;
  virtual int32 stages() const;
  virtual void activeStages(int32 stagesA);
  virtual int32 activeStages() const;
  virtual float fpr(int32 stagesA) const;
  // The base throws "cannot set specs in <class>".
  virtual void specs(const vcf_Specs& specsA);
  virtual const vcf_Specs& specs() const;
  virtual void resetActiveStages();
  virtual void checkIntegrity() const;
  virtual float activity(const vcf_Patch& patchA) const = 0;
  // The base ignores |invStdA| (the patch's inverse Y deviation when the
  // caller has it).
  virtual int32 evaluate(const vcf_Patch& patchA, float invStdA, vcf_Opinion& opinionA) const;
  virtual int32 test(const vcf_Patch& patchA, float invStdA) const;
  // evaluate() on a fresh opinion; its status.
  virtual int32 test(const vcf_Patch& patchA) const;
  virtual int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const = 0;
  virtual void roll(float angleA) = 0;
  virtual void mirror(float angleA) = 0;

  // The record "vcf_Feature" (0x427006).
  static const ebs_ClassId& staticClassId();
};

// The feature object |objectA| points to; null when it is null, "invalid
// feature (<class>); must inherit vcf_Feature" (after |signatureA|) for
// another class.
vcf_Feature* vcf_featureOf(ebs_Object* objectA, const char* signatureA);

#endif  // TARSEL_PRECISION_VCF_FEATURE_H_
