// The module that classifies the face of its data carrier into two classes
// by the weighted vote of gender features, and stores the two class values
// as "epi_CLASS_INFO" entries 1 and 2.
#ifndef TARSEL_GENDER_VGC_CLASSIFIER_H_
#define TARSEL_GENDER_VGC_CLASSIFIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vgc_Classifier : public epi_Module {
 public:
  vgc_Classifier() = default;
  vgc_Classifier(const vgc_Classifier& moduleA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(moduleA));
  }
  ~vgc_Classifier() override = default;

  // This class only: the module part, the features and the weights.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, "vgc_Classifier version = 1.00", the two fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Prepares the weights afterwards.
  esm_InStream& read(esm_InStream& inA) override;
  // Prepares the weights first (a module built in code); a weight sum of 0
  // is refused ("weights sum to 0").
  void inProcess() const override;
  // The module's slot after out (its reset, which invalidates the prepared
  // weights here): prepares again at the next use.
  void reset() override { preparedE = false; }
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // Without one weight per feature, every weight becomes 1 / count; the
  // sum of the weights is kept. Skipped while prepared.
  void prepare() const;
  float weightSum() const { return weightSumE; }
  // The weighted mean of one score per feature (prepared first).
  float vote(const float* scoresA) const;

  // The record "vgc_Classifier" (0x424001).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr genderFeatureArrE;
  mutable ebs_FloatArr weightArrE;

 private:
  mutable bool preparedE = false;
  mutable float weightSumE = 1.0f;
};

#endif  // TARSEL_GENDER_VGC_CLASSIFIER_H_
