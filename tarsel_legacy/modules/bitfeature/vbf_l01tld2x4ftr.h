// Tiles of 2 columns by 4 rows on a fixed grid, in groups of 8 columns, counted under a mask.
// Record of a group (13 words): the mask, then (pattern a, pattern b, offsets) for the column pairs
// 0..3.
#ifndef TARSEL_BITFEATURE_VBF_L01TLD2X4FTR_H_
#define TARSEL_BITFEATURE_VBF_L01TLD2X4FTR_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data arr =",
// "activity factor =".
class vbf_L01Tld2x4Ftr : public vbf_DataArrVariant<vbf_L01Tld2x4Ftr, 100, true> {
 public:
  vbf_L01Tld2x4Ftr() = default;
  vbf_L01Tld2x4Ftr(const vbf_L01Tld2x4Ftr&) = default;
  ~vbf_L01Tld2x4Ftr() override = default;

  using vbf_DataArrVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L01Tld2x4Ftr& operator=(const vbf_L01Tld2x4Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;
  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  // The record "vbf_L01Tld2x4Ftr" (0x41601B).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_L01TLD2X4FTR_H_
