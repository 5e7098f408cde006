/*
 * Stores a stage sequence in a versioned form and evaluates it by handing the stage, threshold and
 * weight arrays to vbf_stagedActivity. The patch size comes from the first stage, which
 * vbf_inconsistentStages requires to be at least as large as the others. The active stage limit is
 * not written, so it is no part of the stored form.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_sequence.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {
constexpr int32 vbfSequenceVersion = 101;
}  // namespace

const ebs_ClassId& vbf_Sequence::staticClassId() { return vbf_classIdArr[0x08]; }

const std::array<const char*, 4>& vbf_Sequence::labels() {
  static const std::array<const char*, 4> labelsL = {"feature arr = ", "thr arr =     ", "wgt arr =     ",
                                                     "info list = "};
  return labelsL;
}

esm_OutStream& vbf_Sequence::write(esm_OutStream& outA) const {
  vbf_writeFeature(outA, *this, vbfSequenceVersion);
  return outA;
}

esm_InStream& vbf_Sequence::read(esm_InStream& inA) {
  vbf_readFeature(inA, *this, vbfSequenceVersion, [](esm_InStream& streamA, vbf_Sequence& copyA, int32 versionA) {
    erf_readField(streamA, "feature arr =", copyA.featureArrE);
    erf_readField(streamA, "thr arr =", copyA.thrArrE);
    if (versionA >= 101) erf_readField(streamA, "wgt arr =", copyA.wgtArrE);
    if (streamA.ascii()) streamA.check("info list =");
    copyA.infoListE.readBlock(streamA);
  });
  return inA;
}

int32 vbf_Sequence::patchWidth() const {
  const vbf_Feature* firstL = vbf_firstStage(featureArrE);
  return firstL != nullptr ? firstL->patchWidth() : 0;
}

int32 vbf_Sequence::patchHeight() const {
  const vbf_Feature* firstL = vbf_firstStage(featureArrE);
  return firstL != nullptr ? firstL->patchHeight() : 0;
}

float vbf_Sequence::activity(const uint32* patchWordsA) const {
  // A negative limit selects all stages. A larger one is capped: limit 10 with 4 stages evaluates
  // 4, while limit 0 evaluates none and yields activity 1.
  const int32 countL = activeE < 0 ? featureArrE.size() : std::min(activeE, featureArrE.size());
  // An empty weight array is passed as null, which the evaluation takes as weight 1.
  return vbf_stagedActivity(featureArrE, countL, thrArrE.dataE, wgtArrE.size() > 0 ? wgtArrE.dataE : nullptr,
                            patchWordsA);
}
