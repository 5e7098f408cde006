// Single pixels in groups of 4 columns: the pixels that differ from the pattern under the mask.
// Record of a group (8 words): (pattern, mask) for the columns 0..3.
#ifndef TARSEL_BITFEATURE_VBF_L01TLD1X1FTR_H_
#define TARSEL_BITFEATURE_VBF_L01TLD1X1FTR_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data arr =",
// "activity factor =".
class vbf_L01Tld1x1Ftr : public vbf_DataArrVariant<vbf_L01Tld1x1Ftr, 100, true> {
 public:
  vbf_L01Tld1x1Ftr() = default;
  vbf_L01Tld1x1Ftr(const vbf_L01Tld1x1Ftr&) = default;
  ~vbf_L01Tld1x1Ftr() override = default;

  using vbf_DataArrVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L01Tld1x1Ftr& operator=(const vbf_L01Tld1x1Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;
  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  // The record "vbf_L01Tld1x1Ftr" (0x416011).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_L01TLD1X1FTR_H_
