// Loose cells of 1 column by 8 rows anywhere in the patch: a cell within its threshold of its 8-bit
// pattern adds its weight, any other subtracts it. Three 16-bit values per cell: column | row shift
// << 8, pattern | threshold << 8, signed weight.
#ifndef TARSEL_BITFEATURE_VBF_LOOSE1X8FEATURE_H_
#define TARSEL_BITFEATURE_VBF_LOOSE1X8FEATURE_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data =",
// "activity factor =".
class vbf_Loose1x8Feature : public vbf_LooseVariant<vbf_Loose1x8Feature, false> {
 public:
  vbf_Loose1x8Feature() = default;
  vbf_Loose1x8Feature(const vbf_Loose1x8Feature&) = default;
  ~vbf_Loose1x8Feature() override = default;

  using vbf_LooseVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_Loose1x8Feature& operator=(const vbf_Loose1x8Feature& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  // The record "vbf_Loose1x8Feature" (0x416014).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_LOOSE1X8FEATURE_H_
