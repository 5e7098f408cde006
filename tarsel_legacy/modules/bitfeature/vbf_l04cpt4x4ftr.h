// Blocks of 4x4 pixels, set when 8 or more of their 16 pixels are; the columns are taken in
// circular order from x off, the rows from y off. Four groups of 4 columns make one block word
// (group q, band m: bit 4m + 3 − q); the blocks that differ from the pattern are weighted by
// W3..W0. Record of a block word (5 words): pattern, W3, W2, W1, W0.
#ifndef TARSEL_BITFEATURE_VBF_L04CPT4X4FTR_H_
#define TARSEL_BITFEATURE_VBF_L04CPT4X4FTR_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "x off =", "y
// off =", "data arr =", "activity factor =".
class vbf_L04Cpt4x4Ftr : public vbf_CompactVariant<vbf_L04Cpt4x4Ftr> {
 public:
  vbf_L04Cpt4x4Ftr() = default;
  vbf_L04Cpt4x4Ftr(const vbf_L04Cpt4x4Ftr&) = default;
  ~vbf_L04Cpt4x4Ftr() override = default;

  using vbf_CompactVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L04Cpt4x4Ftr& operator=(const vbf_L04Cpt4x4Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;
  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  // The record "vbf_L04Cpt4x4Ftr" (0x41600A).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_L04CPT4X4FTR_H_
