// Dense windows of 3 columns by 3 rows: at every step s (window columns s .. s+2) all row positions
// at once; a position matches while its distance plus offset stays below 16; matches weighted by 6
// weight planes. Record of a step (19 words): P0..P8, T0..T3, W5..W0.
#ifndef TARSEL_BITFEATURE_VBF_L06DNS3X3FTR_H_
#define TARSEL_BITFEATURE_VBF_L06DNS3X3FTR_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data arr =",
// "activity factor =".
class vbf_L06Dns3x3Ftr : public vbf_DataArrVariant<vbf_L06Dns3x3Ftr, 100, false> {
 public:
  vbf_L06Dns3x3Ftr() = default;
  vbf_L06Dns3x3Ftr(const vbf_L06Dns3x3Ftr&) = default;
  ~vbf_L06Dns3x3Ftr() override = default;

  using vbf_DataArrVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L06Dns3x3Ftr& operator=(const vbf_L06Dns3x3Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;
  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  // The record "vbf_L06Dns3x3Ftr" (0x416020).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_L06DNS3X3FTR_H_
