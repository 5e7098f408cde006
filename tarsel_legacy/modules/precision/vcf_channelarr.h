// The features of one stage of the precision detector (its pre or main
// channels) and the channels they give for a roll range: each feature, its
// quarter turns and, for a feature with a pan, its mirror image and the
// mirror's turns, as far as their roll ranges meet the requested one. The
// evaluations hand every judged channel to the detector.
#ifndef TARSEL_PRECISION_VCF_CHANNELARR_H_
#define TARSEL_PRECISION_VCF_CHANNELARR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/modules/precision/vcf_feature.h"

class vcf_PrecisionDetector;

class vcf_ChannelArr : public ebs_Object {
 public:
  vcf_ChannelArr() = default;
  vcf_ChannelArr(const vcf_ChannelArr& arrA) : ert_RefCounted(), ebs_Object() { operator=(arrA); }
  ~vcf_ChannelArr() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The feature list (cloned); the channels are rebuilt by the next init.
  vcf_ChannelArr& operator=(const vcf_ChannelArr& arrA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "feature list = " and the list.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every element must be there ("missing feature") and be a feature
  // ("invalid feature (%s); must inherit vcf_Feature"); a failure leaves
  // the array as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // Builds the channels for the roll range [start, start + max(range, 1)]:
  // those whose roll overlap exceeds 0.01 degrees, per feature itself, its
  // turns by 90, 180, 270, its mirror image and the mirror's turns. All
  // features must have the first one's patch size ("inconsistent feature
  // patch size"). The patch size given sets the area of the variance test.
  void init(float rollStartA, float rollRangeA, int32 patchWidthA, int32 patchHeightA) const;
  // The first stage: 0 when the patch's Y variance does not exceed
  // |minVarianceA|, else the number of channels whose test passes (they
  // become the active ones).
  int32 evaluate(const vcf_Patch& patchA, float minVarianceA) const;
  // The channels whose pose lies (within 0.1) in the specs of an active
  // channel of |preA| become active.
  void activate(const vcf_ChannelArr& preA) const;
  // Each active (respectively every) channel judges the patch and is handed
  // to the detector with its index in the channel list.
  void evaluateActive(const vcf_Patch& patchA, const vcf_PrecisionDetector& detectorA) const;
  void evaluateAll(const vcf_Patch& patchA, const vcf_PrecisionDetector& detectorA) const;
  // Every channel runs its last |stagesA| stages no more.
  void adjustSensitivity(int32 stagesA) const;
  // The first feature's; 0 without features.
  int32 patchWidth() const;
  int32 patchHeight() const;

  int32 channels() const { return static_cast<int32>(channelArrE.size()); }
  const vcf_Feature& channel(int32 indexA) const { return *channelArrE[static_cast<size_t>(indexA)]; }
  int32 activeCount() const { return activeCountE; }
  int32 activeIndex(int32 nA) const { return activeIndexArrE[nA]; }
  // Appends a copy of |featureA| to the feature list.
  void append(const vcf_Feature& featureA);
  int32 features() const { return featureListE.size(); }
  // Feature |indexA| of the list; "missing feature" or "invalid feature"
  // for an element that is none.
  vcf_Feature& feature(int32 indexA) const;

  // The record "vcf_ChannelArr" (0x42700D).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectList featureListE;

 private:
  mutable ebs_ObjectList variantListE;
  mutable std::vector<vcf_Feature*> channelArrE;
  mutable ebs_IntArr activeIndexArrE;
  mutable int32 activeCountE = 0;
  mutable float invAreaE = 0.0f;
  mutable vcf_Opinion opinionE;
};

#endif  // TARSEL_PRECISION_VCF_CHANNELARR_H_
