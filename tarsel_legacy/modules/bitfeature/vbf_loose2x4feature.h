// Loose cells of 2 columns by 4 rows (low nibble column c, high nibble column c+1) anywhere in the patch: a cell within its threshold of its
// 8-bit pattern adds its weight, any other subtracts it. Three 16-bit values per cell: column | row shift << 8,
// pattern | threshold << 8, signed weight.
#ifndef TARSEL_BITFEATURE_VBF_LOOSE2X4FEATURE_H_
#define TARSEL_BITFEATURE_VBF_LOOSE2X4FEATURE_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"

class vbf_Loose2x4Feature : public vbf_Feature {
 public:
  vbf_Loose2x4Feature() = default;
  vbf_Loose2x4Feature(const vbf_Loose2x4Feature&) = default;
  ~vbf_Loose2x4Feature() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, without label: "patch width =", "patch height =", "data =", "activity factor =". Reading refuses data
  // that do not fit the patch ("inconsistent feature data") and then keeps
  // the fields as they were.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  float activity(const uint32* patchWordsA) const override;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_Loose2x4Feature& operator=(const vbf_Loose2x4Feature& featureA);

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, dataE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, dataE, activityFactorE); }
  // The written labels of fields().
  static const std::array<const char*, 4>& labels();

  // The record "vbf_Loose2x4Feature" (0x416015).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_ShortArr dataE;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_LOOSE2X4FEATURE_H_
