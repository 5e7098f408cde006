// Loose cells of 2 columns by 4 rows (low nibble column c, high nibble column c+1) anywhere in the
// patch: a cell within its threshold of its
// 8-bit pattern adds its weight, any other subtracts it. Three 16-bit values per cell: column | row
// shift << 8,
// pattern | threshold << 8, signed weight.
#ifndef TARSEL_BITFEATURE_VBF_LOOSE2X4FEATURE_H_
#define TARSEL_BITFEATURE_VBF_LOOSE2X4FEATURE_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data =",
// "activity factor =".
class vbf_Loose2x4Feature : public vbf_FeatureVariant<vbf_Loose2x4Feature, 100> {
 public:
  vbf_Loose2x4Feature() = default;
  vbf_Loose2x4Feature(const vbf_Loose2x4Feature&) = default;
  ~vbf_Loose2x4Feature() override = default;

  using vbf_FeatureVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_Loose2x4Feature& operator=(const vbf_Loose2x4Feature& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, dataE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, dataE, activityFactorE); }
  // The written labels of fields().
  static const std::array<const char*, 4>& labels();
  // The record "vbf_Loose2x4Feature" (0x416015).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_ShortArr dataE;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_LOOSE2X4FEATURE_H_
