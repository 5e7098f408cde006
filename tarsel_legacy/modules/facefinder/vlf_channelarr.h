// The trained local features of a face detector, each made for one head
// pose, and the channels they give for a roll range: each feature, its
// quarter turns and, for a feature with a pan, its mirror image and the
// mirror's turns. Per patch the array picks channels (by a variance test and
// a first evaluation, or by the poses another array picked) and hands every
// evaluated channel to the detector's candidate sink.
#ifndef TARSEL_FACEFINDER_VLF_CHANNELARR_H_
#define TARSEL_FACEFINDER_VLF_CHANNELARR_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/facefinder/vlf_candidatesink.h"
#include "tarsel_legacy/modules/facefinder/vlf_feature.h"

class vlf_ChannelArr : public ebs_Object {
 public:
  vlf_ChannelArr() = default;
  vlf_ChannelArr(const vlf_ChannelArr& arrA) : ert_RefCounted(), ebs_Object() { operator=(arrA); }
  ~vlf_ChannelArr() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The feature list (cloned); the channels are rebuilt by the next init.
  vlf_ChannelArr& operator=(const vlf_ChannelArr& arrA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "feature list = " and the list.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every element must be a feature ("incorrect feature (%s)"); a failure
  // leaves the array as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // Builds the channels for the roll range [start, start + max(range, 1)].
  // All features must have the first one's patch size and the patch size
  // given (the area of the variance test) must be positive, else
  // "inconsistent feature patch size".
  void init(float rollStartA, float rollRangeA, int32 patchWidthA, int32 patchHeightA) const;
  // 0 (the selection untouched) when the patch's variance does not exceed
  // |minVarianceA|; else picks the channels whose test passes and returns
  // their number.
  int32 selectByVariance(const vlf_Patch& patchA, float minVarianceA) const;
  // Picks the channels whose pose lies (within 0.1) in the specs of a
  // channel picked in |otherA|.
  void selectMatching(const vlf_ChannelArr& otherA) const;
  // Each picked (respectively every) channel judges the patch and is handed
  // to |sinkA| with its position in the selection (respectively the list).
  void evaluateSelected(const vlf_Patch& patchA, const vlf_CandidateSink& sinkA) const;
  void evaluateAll(const vlf_Patch& patchA, const vlf_CandidateSink& sinkA) const;
  // Every channel runs its last |countA| stages no more.
  void dropStages(int32 countA) const;
  // The first feature's; 0 without features.
  int32 patchWidth() const;
  int32 patchHeight() const;

  int32 channels() const { return static_cast<int32>(channelArrE.size()); }
  const vlf_Feature& channel(int32 indexA) const { return *channelArrE[static_cast<size_t>(indexA)]; }
  int32 selectionCount() const { return selectionCountE; }
  int32 selection(int32 nA) const { return selectionE[nA]; }
  // Appends a copy of |featureA| to the feature list.
  void append(const vlf_Feature& featureA);
  int32 features() const { return featureListE.size(); }
  // Feature |indexA| of the list ("incorrect feature (%s)" for another
  // object, "missing feature" for an empty entry).
  vlf_Feature& feature(int32 indexA) const;

  // The record "vlf_ChannelArr" (0x425010).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectList featureListE;

 private:
  void evaluateAt(const vlf_Patch& patchA, int32 channelA, int32 positionA,
                  const vlf_CandidateSink& sinkA) const;

  mutable ebs_ObjectList channelListE;
  mutable std::vector<vlf_Feature*> channelArrE;
  mutable ebs_IntArr selectionE;
  mutable int32 selectionCountE = 0;
  mutable float invAreaE = 0.0f;
  mutable vlf_Opinion opinionE;
};

#endif  // TARSEL_FACEFINDER_VLF_CHANNELARR_H_
