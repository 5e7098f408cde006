// Blocks of 6x6 pixels in up to six groups of 6 columns (circular from x off, rows from y off), set
// when 19 or more of 36 pixels are (bands 0, 2, 4) or 18 or more (bands 1, 3); group i, band m: bit
// 6m + 5 − i. One record (5 words): pattern, W3, W2, W1, W0; an empty data arr gives 0.
#ifndef TARSEL_BITFEATURE_VBF_L04CPT6X6FTR_H_
#define TARSEL_BITFEATURE_VBF_L04CPT6X6FTR_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "x off =", "y
// off =", "data arr =", "activity factor =".
class vbf_L04Cpt6x6Ftr : public vbf_CompactVariant<vbf_L04Cpt6x6Ftr> {
 public:
  vbf_L04Cpt6x6Ftr() = default;
  vbf_L04Cpt6x6Ftr(const vbf_L04Cpt6x6Ftr&) = default;
  ~vbf_L04Cpt6x6Ftr() override = default;

  using vbf_CompactVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L04Cpt6x6Ftr& operator=(const vbf_L04Cpt6x6Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;
  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  // The record "vbf_L04Cpt6x6Ftr" (0x416009).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_L04CPT6X6FTR_H_
