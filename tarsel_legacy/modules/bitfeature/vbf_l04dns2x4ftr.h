// Dense windows of 2 columns by 4 rows: at every step s (window columns s .. s+1) all row positions
// at once; a position matches while its distance plus offset stays below 8; matches weighted by 4
// weight planes. Record of a step (16 words): P0..P7, T0..T3, W3..W0.
#ifndef TARSEL_BITFEATURE_VBF_L04DNS2X4FTR_H_
#define TARSEL_BITFEATURE_VBF_L04DNS2X4FTR_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data arr =",
// "activity factor =".
class vbf_L04Dns2x4Ftr : public vbf_DataArrVariant<vbf_L04Dns2x4Ftr, 100, false> {
 public:
  vbf_L04Dns2x4Ftr() = default;
  vbf_L04Dns2x4Ftr(const vbf_L04Dns2x4Ftr&) = default;
  ~vbf_L04Dns2x4Ftr() override = default;

  using vbf_DataArrVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L04Dns2x4Ftr& operator=(const vbf_L04Dns2x4Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;
  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  // The record "vbf_L04Dns2x4Ftr" (0x41601D).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_L04DNS2X4FTR_H_
