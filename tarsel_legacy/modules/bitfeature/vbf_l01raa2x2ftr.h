// Cells of 2x2 pixels on a fixed grid, each reduced to one bit, set when all four pixels are set;
// in groups of 4 columns (bit 2i: columns 0, 1; bit 2i+1: columns 2, 3; rows 2i, 2i+1) the cells
// that differ from the pattern under the mask are counted. Record of a group (2 words): pattern,
// mask.
#ifndef TARSEL_BITFEATURE_VBF_L01RAA2X2FTR_H_
#define TARSEL_BITFEATURE_VBF_L01RAA2X2FTR_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data arr =",
// "activity factor =".
class vbf_L01Raa2x2Ftr : public vbf_DataArrVariant<vbf_L01Raa2x2Ftr, 100, true> {
 public:
  vbf_L01Raa2x2Ftr() = default;
  vbf_L01Raa2x2Ftr(const vbf_L01Raa2x2Ftr&) = default;
  ~vbf_L01Raa2x2Ftr() override = default;

  using vbf_DataArrVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L01Raa2x2Ftr& operator=(const vbf_L01Raa2x2Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;
  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  // The cell word of the 4 columns at |wordsA|.
  static uint32 cellWord(const uint32* wordsA);
  // The record "vbf_L01Raa2x2Ftr" (0x41600D).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_L01RAA2X2FTR_H_
