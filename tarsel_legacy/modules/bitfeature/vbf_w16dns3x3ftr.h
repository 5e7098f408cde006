// Dense windows of 3 columns by 3 rows with a signed 16-bit weight per position: a position whose
// distance
// plus offset reaches 16 adds its weight; activity = factor × (Σ weights − sum offs).
// Per step: 9 pattern words (ptn arr), the offset words T0..T3 (thr arr), 30 weights (ffc arr).
#ifndef TARSEL_BITFEATURE_VBF_W16DNS3X3FTR_H_
#define TARSEL_BITFEATURE_VBF_W16DNS3X3FTR_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "ptn arr =",
// "thr arr =", "ffc arr =", "activity factor =", "sum offs =".
class vbf_W16Dns3x3Ftr : public vbf_FeatureVariant<vbf_W16Dns3x3Ftr, 100> {
 public:
  vbf_W16Dns3x3Ftr() = default;
  vbf_W16Dns3x3Ftr(const vbf_W16Dns3x3Ftr&) = default;
  ~vbf_W16Dns3x3Ftr() override = default;

  using vbf_FeatureVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_W16Dns3x3Ftr& operator=(const vbf_W16Dns3x3Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, ptnArrE, thrArrE, ffcArrE, activityFactorE, sumOffsE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, ptnArrE, thrArrE, ffcArrE, activityFactorE, sumOffsE); }
  // The written labels of fields().
  static const std::array<const char*, 7>& labels();
  // The record "vbf_W16Dns3x3Ftr" (0x41601E).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr ptnArrE;
  ebs_IntArr thrArrE;
  ebs_ShortArr ffcArrE;
  float activityFactorE = 0;
  int32 sumOffsE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_W16DNS3X3FTR_H_
