// A weighted vote of masked bit templates over the whole patch: each
// classifier counts, over the patch columns, the masked bits that differ
// from its pattern and votes for the object when the count is within its
// threshold.
#ifndef TARSEL_BITFEATURE_VBF_FULLFEATURE_H_
#define TARSEL_BITFEATURE_VBF_FULLFEATURE_H_

#include <array>
#include <tuple>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_featurevariant.h"

// Stored form: version 1.00 without label, "patch width =", "patch
// height =", "mp arr =" (per classifier and column a mask word, then a
// pattern word), "thr arr =" (int16 per classifier), "ffc arr =" (weight
// per classifier). Arrays shorter than the classifier count given by
// "ffc arr" needs are refused with "inconsistent feature data".
class vbf_FullFeature : public vbf_FeatureVariant<vbf_FullFeature, 100> {
 public:
  vbf_FullFeature() = default;
  vbf_FullFeature(const vbf_FullFeature&) = default;
  ~vbf_FullFeature() override = default;

  using vbf_FeatureVariant::operator=;
  virtual vbf_FullFeature& operator=(const vbf_FullFeature& featureA) { return vbf_assignFeature(*this, featureA); }
  float activity(const uint32* patchWordsA) const override;
  const char* inconsistentField() const;

  auto fields() { return std::tie(patchWidthE, patchHeightE, mpArrE, thrArrE, ffcArrE); }
  auto fields() const { return std::tie(patchWidthE, patchHeightE, mpArrE, thrArrE, ffcArrE); }
  static const std::array<const char*, 5>& labels();
  // The record "vbf_FullFeature" (0x416007).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 0;
  int32 patchHeightE = 0;
  ebs_IntArr mpArrE;
  ebs_ShortArr thrArrE;
  ebs_FloatArr ffcArrE;
};

#endif  // TARSEL_BITFEATURE_VBF_FULLFEATURE_H_
