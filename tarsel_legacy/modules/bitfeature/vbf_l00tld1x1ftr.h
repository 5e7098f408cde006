// Single pixels in groups of 4 columns: the pixels that differ from the pattern.
// Record of a group (4 words): the pattern of the columns 0..3.
#ifndef TARSEL_BITFEATURE_VBF_L00TLD1X1FTR_H_
#define TARSEL_BITFEATURE_VBF_L00TLD1X1FTR_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00, without label, then "patch width =", "patch height =", "data arr =",
// "activity factor =".
class vbf_L00Tld1x1Ftr : public vbf_FeatureVariant<vbf_L00Tld1x1Ftr, 100> {
 public:
  vbf_L00Tld1x1Ftr() = default;
  vbf_L00Tld1x1Ftr(const vbf_L00Tld1x1Ftr&) = default;
  ~vbf_L00Tld1x1Ftr() override = default;

  using vbf_FeatureVariant::operator=;
  // Refuses a source whose data do not fit its patch.
  virtual vbf_L00Tld1x1Ftr& operator=(const vbf_L00Tld1x1Ftr& featureA) {
    return vbf_assignFeature(*this, featureA);
  }
  float activity(const uint32* patchWordsA) const override;

  // The first field whose contents do not fit the patch, null when all do.
  const char* inconsistentField() const;
  auto fields() { return std::tie(patchWidthE, patchHeightE, dataArrE, activityFactorE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, dataArrE, activityFactorE); }
  // The written labels of fields().
  static const std::array<const char*, 4>& labels();
  // The record "vbf_L00Tld1x1Ftr" (0x416010).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr dataArrE;
  float activityFactorE = 0;
};

#endif  // TARSEL_BITFEATURE_VBF_L00TLD1X1FTR_H_
