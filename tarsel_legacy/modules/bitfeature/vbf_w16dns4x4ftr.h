// Dense windows of 4 columns by 4 rows with a signed 16-bit weight per position: a position whose distance
// plus offset reaches 16 adds its weight; activity = factor × (Σ weights − sum offs).
// Per step: 16 pattern words (ptn arr), the offset words T0..T3 (thr arr), 29 weights (ffc arr).
#ifndef TARSEL_BITFEATURE_VBF_W16DNS4X4FTR_H_
#define TARSEL_BITFEATURE_VBF_W16DNS4X4FTR_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"

class vbf_W16Dns4x4Ftr : public vbf_Feature {
 public:
  vbf_W16Dns4x4Ftr() = default;
  vbf_W16Dns4x4Ftr(const vbf_W16Dns4x4Ftr&) = default;
  ~vbf_W16Dns4x4Ftr() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, without label: "patch width =", "patch height =", "ptn arr =", "thr arr =", "ffc arr =", "activity factor =", "sum offs =". Reading refuses data
  // that do not fit the patch ("inconsistent feature data") and then keeps
  // the fields as they were.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  int32 patchWidth() const override { return patchWidthE; }
  int32 patchHeight() const override { return patchHeightE; }
  float activity(const uint32* patchWordsA) const override;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_W16Dns4x4Ftr& operator=(const vbf_W16Dns4x4Ftr& featureA);

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, ptnArrE, thrArrE, ffcArrE, activityFactorE, sumOffsE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, ptnArrE, thrArrE, ffcArrE, activityFactorE, sumOffsE); }
  // The written labels of fields().
  static const std::array<const char*, 7>& labels();

  // The record "vbf_W16Dns4x4Ftr" (0x416021).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr ptnArrE;
  ebs_IntArr thrArrE;
  ebs_ShortArr ffcArrE;
  float activityFactorE = 0;
  int32 sumOffsE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_W16DNS4X4FTR_H_
