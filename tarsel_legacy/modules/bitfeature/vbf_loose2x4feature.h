// Loose cells of 2 columns by 4 rows (low nibble column c, high nibble column c+1) anywhere in the
// patch: a cell within its threshold of its 8-bit pattern adds its weight, any other subtracts it.
// Three 16-bit values per cell: column | row shift << 8, pattern | threshold << 8, signed weight.
#ifndef TARSEL_BITFEATURE_VBF_LOOSE2X4FEATURE_H_
#define TARSEL_BITFEATURE_VBF_LOOSE2X4FEATURE_H_

#include "tarsel_legacy/modules/bitfeature/vbf_variantfields.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data =",
// "activity factor =".
class vbf_Loose2x4Feature : public vbf_LooseVariant<vbf_Loose2x4Feature, true> {
 public:
  vbf_Loose2x4Feature() = default;
  vbf_Loose2x4Feature(const vbf_Loose2x4Feature&) = default;
  ~vbf_Loose2x4Feature() override = default;

  using vbf_LooseVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_Loose2x4Feature& operator=(const vbf_Loose2x4Feature& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  // The record "vbf_Loose2x4Feature" (0x416015).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_LOOSE2X4FEATURE_H_
