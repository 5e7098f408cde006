// Exact 2x2 windows at every step and row: a hit (every pixel differs from its pattern bit) adds
// activity factor × its 4-bit weight + w shift. Record of a step (8 words): P0, P1, P2, P3, W3, W2,
// W1, W0.
#ifndef TARSEL_BITFEATURE_VBF_L04DNS2X2FTR_H_
#define TARSEL_BITFEATURE_VBF_L04DNS2X2FTR_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data arr =",
// "w shift =", "activity factor =".
class vbf_L04Dns2x2Ftr : public vbf_FeatureVariant<vbf_L04Dns2x2Ftr, 100> {
 public:
  vbf_L04Dns2x2Ftr() = default;
  vbf_L04Dns2x2Ftr(const vbf_L04Dns2x2Ftr&) = default;
  ~vbf_L04Dns2x2Ftr() override = default;

  using vbf_FeatureVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L04Dns2x2Ftr& operator=(const vbf_L04Dns2x2Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, dataArrE, wShiftE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, dataArrE, wShiftE, activityFactorE); }
  // The written labels of fields().
  static const std::array<const char*, 5>& labels();
  // The record "vbf_L04Dns2x2Ftr" (0x416016).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr dataArrE;
  float wShiftE = 0;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_L04DNS2X2FTR_H_
