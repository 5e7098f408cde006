#include "tarsel_legacy/modules/bitfeature/vbf_fullfeature.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_FullFeature::staticClassId() { return vbf_classIdArr[0x07]; }

const std::array<const char*, 5>& vbf_FullFeature::labels() {
  static const std::array<const char*, 5> labelsL = {"patch width =  ", "patch height = ", "mp arr =       ",
                                                     "thr arr =      ", "ffc arr =      "};
  return labelsL;
}

const char* vbf_FullFeature::inconsistentField() const {
  // The arrays are otherwise used unchecked; shorter ones than the
  // classifier count needs would be read past their ends (longer ones are
  // accepted, their tails unread). The patch size needs no bound here: the
  // activity reads patch width words, which the detectors check against
  // their own patch.
  const int64 countL = ffcArrE.size();
  if (mpArrE.size() < 2 * static_cast<int64>(patchWidthE) * countL) return "mp arr";
  if (thrArrE.size() < countL) return "thr arr";
  return nullptr;
}

float vbf_FullFeature::activity(const uint32* patchWordsA) const {
  const int32 countL = ffcArrE.size();
  const uint32* recordL = reinterpret_cast<const uint32*>(mpArrE.dataE);
  float activityL = 0.0f;
  for (int32 k = 0; k < countL; ++k) {
    int16 distanceL = 0;
    for (int32 j = 0; j < patchWidthE; ++j, recordL += 2) {
      distanceL = static_cast<int16>(distanceL + vbf_popcount((patchWordsA[j] ^ recordL[1]) & recordL[0]));
    }
    activityL += distanceL <= thrArrE[k] ? ffcArrE[k] : -ffcArrE[k];
  }
  return activityL;
}
