// Dense windows of 2 columns by 4 rows; each nibble of a step's match word (positions 0..28)
// indexes a sub-table of 16 signed values. Per step: 12 words (P0..P7, T0..T3) and 16 × (patch
// height >> 2) values.
#ifndef TARSEL_BITFEATURE_VBF_I04DNS2X4FTR_H_
#define TARSEL_BITFEATURE_VBF_I04DNS2X4FTR_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data arr =",
// "table =", "activity factor =".
class vbf_I04Dns2x4Ftr : public vbf_FeatureVariant<vbf_I04Dns2x4Ftr, 100> {
 public:
  vbf_I04Dns2x4Ftr() = default;
  vbf_I04Dns2x4Ftr(const vbf_I04Dns2x4Ftr&) = default;
  ~vbf_I04Dns2x4Ftr() override = default;

  using vbf_FeatureVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_I04Dns2x4Ftr& operator=(const vbf_I04Dns2x4Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, dataArrE, tableE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, dataArrE, tableE, activityFactorE); }
  // The written labels of fields().
  static const std::array<const char*, 5>& labels();
  // The record "vbf_I04Dns2x4Ftr" (0x41601A).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr dataArrE;
  ebs_ShortArr tableE;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_I04DNS2X4FTR_H_
