#include "tarsel_legacy/modules/bitfeature/vbf_stages.h"

const vbf_Feature* vbf_firstStage(const ebs_ObjectArr& stagesA) {
  return stagesA.size() > 0 ? dynamic_cast<const vbf_Feature*>(stagesA[0]) : nullptr;
}

const char* vbf_inconsistentStages(const ebs_ObjectArr& stagesA, const ebs_FloatArr& thrA,
                                   const ebs_FloatArr* weightsA) {
  // The stage, threshold and weight arrays are otherwise taken unchecked:
  // an element that is no bit feature would be called as one, a stage
  // larger than the first one reads past the row words of the patch the
  // detector scans with, and a shorter threshold or weight array is read
  // past its end. Such data are refused at read and at assignment.
  const int32 countL = stagesA.size();
  const vbf_Feature* firstL = vbf_firstStage(stagesA);
  for (int32 k = 0; k < countL; ++k) {
    const vbf_Feature* stageL = dynamic_cast<const vbf_Feature*>(stagesA[k]);
    if (stageL == nullptr || stageL->patchWidth() > firstL->patchWidth() ||
        stageL->patchHeight() > firstL->patchHeight()) {
      return "feature arr";
    }
  }
  // Entries beyond the stage count are never read and are accepted.
  if (thrA.size() < countL) return "thr arr";
  if (weightsA != nullptr && weightsA->size() != 0 && weightsA->size() < countL) return "wgt arr";
  return nullptr;
}

float vbf_stagedActivity(const ebs_ObjectArr& stagesA, int32 countA, const float* thrA, const float* weightsA,
                         const uint32* wordsA) {
  if (countA <= 0) return 1.0f;
  const float nL = static_cast<float>(countA);
  float sumL = -nL;
  // The elements directly: this runs at every scan position.
  const ebs_ObjectRef* refsL = stagesA.arrE.dataE;
  for (int32 k = 0; k < countA; ++k) {
    const float marginL = static_cast<const vbf_Feature*>(refsL[k].ptrE.get())->activity(wordsA) - thrA[k];
    sumL += weightsA != nullptr ? marginL * weightsA[k] : marginL;
    if (marginL < 0.0f) return sumL * 0.5f / nL;
  }
  return (nL + sumL) * 0.5f / nL;
}
