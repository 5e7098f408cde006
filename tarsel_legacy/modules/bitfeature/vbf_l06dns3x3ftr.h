// Dense windows of 3 columns by 3 rows: at every step s (window columns s .. s+2) all row positions
// at once; a position matches while its distance plus offset stays below 16; matches weighted by 6
// weight planes.
// Record of a step (19 words): P0..P8, T0..T3, W5..W0.
#ifndef TARSEL_BITFEATURE_VBF_L06DNS3X3FTR_H_
#define TARSEL_BITFEATURE_VBF_L06DNS3X3FTR_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data arr =",
// "activity factor =".
class vbf_L06Dns3x3Ftr : public vbf_FeatureVariant<vbf_L06Dns3x3Ftr, 100> {
 public:
  vbf_L06Dns3x3Ftr() = default;
  vbf_L06Dns3x3Ftr(const vbf_L06Dns3x3Ftr&) = default;
  ~vbf_L06Dns3x3Ftr() override = default;

  using vbf_FeatureVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L06Dns3x3Ftr& operator=(const vbf_L06Dns3x3Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, dataArrE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, dataArrE, activityFactorE); }
  // The written labels of fields().
  static const std::array<const char*, 4>& labels();
  // The record "vbf_L06Dns3x3Ftr" (0x416020).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr dataArrE;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_L06DNS3X3FTR_H_
