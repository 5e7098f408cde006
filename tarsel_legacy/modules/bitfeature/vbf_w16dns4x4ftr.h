// Dense windows of 4 columns by 4 rows with a signed 16-bit weight per position: a position whose
// distance plus offset reaches 16 adds its weight; activity = factor × (Σ weights − sum offs). Per
// step: 16 pattern words (ptn arr), the offset words T0..T3 (thr arr), 29 weights (ffc arr).
#ifndef TARSEL_BITFEATURE_VBF_W16DNS4X4FTR_H_
#define TARSEL_BITFEATURE_VBF_W16DNS4X4FTR_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "ptn arr =",
// "thr arr =", "ffc arr =", "activity factor =", "sum offs =".
class vbf_W16Dns4x4Ftr : public vbf_WeightedVariant<vbf_W16Dns4x4Ftr, 4> {
 public:
  vbf_W16Dns4x4Ftr() = default;
  vbf_W16Dns4x4Ftr(const vbf_W16Dns4x4Ftr&) = default;
  ~vbf_W16Dns4x4Ftr() override = default;

  using vbf_WeightedVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_W16Dns4x4Ftr& operator=(const vbf_W16Dns4x4Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  // The record "vbf_W16Dns4x4Ftr" (0x416021).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_W16DNS4X4FTR_H_
