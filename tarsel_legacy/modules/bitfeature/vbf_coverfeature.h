// Whole-patch templates: template k adds its value when the patch differs from it in at most its
// threshold pixels (all 32 rows of every column) and subtracts it otherwise. ptn arr: K templates
// of patch width words; tfc arr: K pairs (threshold, value).
#ifndef TARSEL_BITFEATURE_VBF_COVERFEATURE_H_
#define TARSEL_BITFEATURE_VBF_COVERFEATURE_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "ptn arr =",
// "tfc arr =", "activity factor =".
class vbf_CoverFeature : public vbf_FeatureVariant<vbf_CoverFeature, 100> {
 public:
  vbf_CoverFeature() = default;
  vbf_CoverFeature(const vbf_CoverFeature&) = default;
  ~vbf_CoverFeature() override = default;

  using vbf_FeatureVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_CoverFeature& operator=(const vbf_CoverFeature& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, ptnArrE, tfcArrE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, ptnArrE, tfcArrE, activityFactorE); }
  // The written labels of fields().
  static const std::array<const char*, 5>& labels();
  // The record "vbf_CoverFeature" (0x416017).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr ptnArrE;
  ebs_ShortArr tfcArrE;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_COVERFEATURE_H_
