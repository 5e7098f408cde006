// A trained cascade of bit features: every stage's activity is compared
// with its threshold, and a patch is rejected at the first stage below it.
// The score rises with the sum of the margins and with the number of
// stages passed; it is positive only when every stage passed.
#ifndef TARSEL_BITFEATURE_VBF_CASCADE_H_
#define TARSEL_BITFEATURE_VBF_CASCADE_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"
#include "tarsel_legacy/modules/bitfeature/vbf_stages.h"

// Stored form: version 1.00 without label, "feature arr =" (the stages as
// whole objects), "thr arr =", "info =". Stages that are no bit features,
// that read beyond the first stage's patch, or a threshold array shorter
// than the stage array are refused with "inconsistent feature data".
class vbf_Cascade : public vbf_FeatureVariant<vbf_Cascade, 100> {
 public:
  vbf_Cascade() = default;
  vbf_Cascade(const vbf_Cascade& cascadeA)
      : ert_RefCounted(), vbf_FeatureVariant(cascadeA), featureArrE(cascadeA.featureArrE), thrArrE(cascadeA.thrArrE),
        infoE(cascadeA.infoE) {}
  ~vbf_Cascade() override = default;

  using vbf_FeatureVariant::operator=;
  virtual vbf_Cascade& operator=(const vbf_Cascade& cascadeA) { return vbf_assignFeature(*this, cascadeA); }
  // The first stage's patch (0 without stages).
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  float activity(const uint32* patchWordsA) const override;
  int32 stageCount() const override { return featureArrE.size(); }
  void setActiveStages(int32 countA) const override { activeE = countA; }
  const char* inconsistentField() const { return vbf_inconsistentStages(featureArrE, thrArrE, nullptr); }

  auto fields() { return std::tie(featureArrE, thrArrE, infoE); }
  auto fields() const { return std::tie(featureArrE, thrArrE, infoE); }
  static const std::array<const char*, 3>& labels();
  // The record "vbf_Cascade" (0x416003).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr featureArrE;
  ebs_FloatArr thrArrE;
  ebs_String infoE;

 private:
  mutable int32 activeE = -1;
};

#endif  // TARSEL_BITFEATURE_VBF_CASCADE_H_
