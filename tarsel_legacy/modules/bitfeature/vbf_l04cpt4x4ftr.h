// Blocks of 4x4 pixels, set when 8 or more of their 16 pixels are; the columns are taken in
// circular order
// from x off, the rows from y off. Four groups of 4 columns make one block word (group q, band m:
// bit
// 4m + 3 − q); the blocks that differ from the pattern are weighted by W3..W0.
// Record of a block word (5 words): pattern, W3, W2, W1, W0.
#ifndef TARSEL_BITFEATURE_VBF_L04CPT4X4FTR_H_
#define TARSEL_BITFEATURE_VBF_L04CPT4X4FTR_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "x off =", "y
// off =", "data arr =", "activity factor =".
class vbf_L04Cpt4x4Ftr : public vbf_FeatureVariant<vbf_L04Cpt4x4Ftr, 100> {
 public:
  vbf_L04Cpt4x4Ftr() = default;
  vbf_L04Cpt4x4Ftr(const vbf_L04Cpt4x4Ftr&) = default;
  ~vbf_L04Cpt4x4Ftr() override = default;

  using vbf_FeatureVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L04Cpt4x4Ftr& operator=(const vbf_L04Cpt4x4Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, xOffE, yOffE, dataArrE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, xOffE, yOffE, dataArrE, activityFactorE); }
  // The written labels of fields().
  static const std::array<const char*, 6>& labels();
  // The record "vbf_L04Cpt4x4Ftr" (0x41600A).
  static const ebs_ClassId& staticClassId();

  int16 patchWidthE = 0;
  int16 patchHeightE = 0;
  int16 xOffE = 0;
  int16 yOffE = 0;
  ebs_IntArr dataArrE;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_L04CPT4X4FTR_H_
