// The channel expansion shared by the grey and colour channel arrays: a
// trained feature, its quarter turns and, for a feature with a pan, its
// mirror image and the mirror's turns, each kept where its roll range meets
// the roll range searched, and the pose match between two channel lists.
#ifndef TARSEL_FACEFINDER_VLF_ROLLCHANNELS_H_
#define TARSEL_FACEFINDER_VLF_ROLLCHANNELS_H_

#include <algorithm>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

// |featureA| (judged by |specsA|) and its turns by 90, 180 and 270 degrees
// where their roll overlap with [startA, startA + rangeA] exceeds 0.01; the
// turned copies are owned by |variantsA|.
template <class FeatureT, class SpecsT>
void vlf_addRollChannels(FeatureT& featureA, SpecsT specsA, float startA, float rangeA,
                         ebs_ObjectList& variantsA, std::vector<FeatureT*>& channelsA) {
  if (specsA.rollOverlap(startA, rangeA) > 0.01f) channelsA.push_back(&featureA);
  for (int32 k = 1; k <= 3; ++k) {
    specsA.rotateRoll(90.0f);
    if (!(specsA.rollOverlap(startA, rangeA) > 0.01f)) continue;
    FeatureT& variantL = dynamic_cast<FeatureT&>(variantsA.append().assign(featureA));
    variantL.roll(90.0f * static_cast<float>(k));
    channelsA.push_back(&variantL);
  }
}

// All channels of the |countA| features |featureA|(i) for the roll range
// [startA, startA + max(rangeA, 1)], in feature order: per feature its
// kept turns, then those of its mirror image (judged with pan and roll
// negated). Every feature must have the first one's patch size, else
// "<signatureA>:\ninconsistent feature patch size".
template <class FeatureT, class FeatureAtT>
void vlf_buildRollChannels(int32 countA, const FeatureAtT& featureA, float startA, float rangeA,
                           const char* signatureA, ebs_ObjectList& variantsA,
                           std::vector<FeatureT*>& channelsA) {
  const float rangeL = std::max(rangeA, 1.0f);
  channelsA.clear();
  variantsA.free();
  for (int32 i = 0; i < countA; ++i) {
    FeatureT& fL = featureA(i);
    FeatureT& firstL = featureA(0);
    if (fL.patchWidth() != firstL.patchWidth() || fL.patchHeight() != firstL.patchHeight()) {
      throw ert_Error("%s:\ninconsistent feature patch size", signatureA);
    }
    vlf_addRollChannels(fL, fL.specs(), startA, rangeL, variantsA, channelsA);
    if (fL.specs().panE != 0.0f) {
      FeatureT& mirrorL = dynamic_cast<FeatureT&>(variantsA.append().assign(fL));
      mirrorL.mirror(0.0f);
      auto specsL = fL.specs();
      specsL.panE = -specsL.panE;
      specsL.rollE = -specsL.rollE;
      vlf_addRollChannels(mirrorL, specsL, startA, rangeL, variantsA, channelsA);
    }
  }
}

// Writes to |selectionA| the channels of |channelsA| whose pose lies within
// the specs (deviations + 0.1) of a channel picked in |otherA| (its first
// |otherCountA| entries of |otherSelectionA|); returns their number.
template <class FeatureT>
int32 vlf_selectMatchingChannels(const std::vector<FeatureT*>& channelsA,
                                 const std::vector<FeatureT*>& otherA,
                                 const ebs_IntArr& otherSelectionA, int32 otherCountA,
                                 ebs_IntArr& selectionA) {
  int32 countL = 0;
  for (size_t i = 0; i < channelsA.size(); ++i) {
    const auto& sL = channelsA[i]->specs();
    for (int32 n = 0; n < otherCountA; ++n) {
      if (otherA[static_cast<size_t>(otherSelectionA[n])]->specs().contains(sL.tiltE, sL.panE,
                                                                             sL.rollE, 0.1f)) {
        selectionA[countL++] = static_cast<int32>(i);
        break;
      }
    }
  }
  return countL;
}

#endif  // TARSEL_FACEFINDER_VLF_ROLLCHANNELS_H_
