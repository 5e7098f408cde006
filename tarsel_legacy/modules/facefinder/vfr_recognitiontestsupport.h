// Tests only: cues that carry an index (and an image stamp) in their
// values, and a relator that answers a table of similarities for them.
#ifndef TARSEL_FACEFINDER_VFR_RECOGNITIONTESTSUPPORT_H_
#define TARSEL_FACEFINDER_VFR_RECOGNITIONTESTSUPPORT_H_

#include <functional>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"

// Cue |indexA| of a table: a float cue of {index, stamp}.
inline evc_FloatCue vfrTestIndexCue(int32 indexA, int32 stampA = 0) {
  return evcTestFloatCue({static_cast<float>(indexA), static_cast<float>(stampA)});
}

// |countA| index cues in an object array, stamps from |stampsA| (0
// beyond it).
inline ebs_ObjectArr vfrTestIndexCues(int32 countA, const std::vector<int32>& stampsA = {}) {
  ebs_ObjectArr arrL;
  for (int32 i = 0; i < countA; ++i) {
    const int32 stampL = static_cast<size_t>(i) < stampsA.size() ? stampsA[static_cast<size_t>(i)] : 0;
    arrL.append().assign(vfrTestIndexCue(i, stampL));
  }
  return arrL;
}

// The ids of an id array.
inline std::vector<int32> vfrTestIds(const ebs_IntArr& idsA) {
  return std::vector<int32>(idsA.dataE, idsA.dataE + idsA.size());
}

// |countA| ids of unclustered cues.
inline ebs_IntArr vfrTestUnclustered(int32 countA) {
  ebs_IntArr idsL;
  idsL.size(countA);
  idsL.fill(-1);
  return idsL;
}

// The similarity of index cues by a function of the two indices; their
// stamp is the second value.
class VfrTestTableRelator : public evc_Relator {
 public:
  explicit VfrTestTableRelator(std::function<float(int32, int32)> simA) : simE(std::move(simA)) {}
  VfrTestTableRelator(const VfrTestTableRelator& relatorA)
      : ert_RefCounted(), evc_Relator(relatorA), simE(relatorA.simE) {}
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override {
    ++callsE;
    return simE(index(cue1A), index(cue2A));
  }
  uint32 imageStamp(const evc_Cue& cueA) const override {
    return static_cast<uint32>(dynamic_cast<const evc_FloatCue&>(cueA).vecE.dataE[1]);
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VfrTestTableRelator(*this));
    return ptrL;
  }
  using evc_Relator::sim;
  static int32 index(const evc_Cue& cueA) {
    return static_cast<int32>(dynamic_cast<const evc_FloatCue&>(cueA).vecE.dataE[0]);
  }

  std::function<float(int32, int32)> simE;
  mutable int64 callsE = 0;
};

#endif  // TARSEL_FACEFINDER_VFR_RECOGNITIONTESTSUPPORT_H_
