/*
 * Makes a list of stages usable as one feature: the patch size is that of the first stage, and the
 * activity comes from the stage evaluator.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_cascade.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& vbf_Cascade::staticClassId() { return vbf_classIdArr[0x03]; }

const std::array<const char*, 3>& vbf_Cascade::labels() {
  static const std::array<const char*, 3> labelsL = {"feature arr = ", "thr arr =     ", "info = "};
  return labelsL;
}

int32 vbf_Cascade::patchWidth() const {
  const vbf_Feature* firstL = vbf_firstStage(featureArrE);
  return firstL != nullptr ? firstL->patchWidth() : 0;
}

int32 vbf_Cascade::patchHeight() const {
  const vbf_Feature* firstL = vbf_firstStage(featureArrE);
  return firstL != nullptr ? firstL->patchHeight() : 0;
}

float vbf_Cascade::activity(const uint32* patchWordsA) const {
  // A negative activeE selects all stages, and a count beyond the array is cut to its size, so 5
  // active stages of 3 evaluate 3.
  const int32 countL = activeE < 0 ? featureArrE.size() : std::min(activeE, featureArrE.size());
  return vbf_stagedActivity(featureArrE, countL, thrArrE.dataE, nullptr, patchWordsA);
}
