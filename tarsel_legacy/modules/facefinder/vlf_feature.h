// The interface of the local-feature classifiers: a feature judges one scan
// window (a vlf_Patch), continues the running verdict of a vlf_Opinion and
// returns its status (−1 rejected, 0 not rejected, 1 accepted early).
// Operations a feature does not support throw "... not available in
// <class>".
#ifndef TARSEL_FACEFINDER_VLF_FEATURE_H_
#define TARSEL_FACEFINDER_VLF_FEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/detector/vlf_patch.h"
#include "tarsel_legacy/modules/detector/vlf_specs.h"

class vlf_Feature : public ebs_Object {
 public:
  vlf_Feature() = default;
  vlf_Feature(const vlf_Feature&) : ert_RefCounted(), ebs_Object() {}
  ~vlf_Feature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any other feature.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The base has no fields.
  virtual vlf_Feature& operator=(const vlf_Feature& featureA);
  // floor(2 · trans dev of specs()).
  virtual int32 transRange() const;
  virtual int32 atoms() const;
  virtual int32 stages() const;
  virtual void activeStages(int32 stagesA);
  virtual int32 activeStages() const;
  virtual float fpr(int32 stagesA) const;
  virtual void specs(const vlf_Specs& specsA);
  virtual const vlf_Specs& specs() const;
  virtual int32 patchWidth() const;
  virtual int32 patchHeight() const;
  virtual void resetActiveStages();
  virtual void checkIntegrity() const;
  virtual float activity(const vlf_Patch& patchA) const = 0;
  // The base ignores |invDevA| (the patch's inverse standard deviation
  // when the caller has it).
  virtual int32 evaluate(const vlf_Patch& patchA, float invDevA, vlf_Opinion& opinionA) const;
  virtual int32 test(const vlf_Patch& patchA, float invDevA) const;
  // evaluate() on a fresh opinion; its status.
  virtual int32 test(const vlf_Patch& patchA) const;
  virtual int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const = 0;
  virtual void roll(float angleA) = 0;
  virtual void mirror(float angleA) = 0;

  // The record "vlf_Feature" (0x425001).
  static const ebs_ClassId& staticClassId();
};

// The feature held by |refA|: null when empty; a held object of another
// class throws "<signatureA>:\n<whatA> is no vlf_Feature (<class>)".
vlf_Feature* vlf_featureOf(const ebs_ObjectRef& refA, const char* signatureA, const char* whatA);

// Counts one nested feature being read while it lives (trees, branches and
// sequences hold features inline); the one past 256 throws
// "<signatureA>:\nfeatures nested deeper than 256".
class vlf_NestingGuard {
 public:
  explicit vlf_NestingGuard(const char* signatureA);
  ~vlf_NestingGuard();
  vlf_NestingGuard(const vlf_NestingGuard&) = delete;
  vlf_NestingGuard& operator=(const vlf_NestingGuard&) = delete;
};

#endif  // TARSEL_FACEFINDER_VLF_FEATURE_H_
