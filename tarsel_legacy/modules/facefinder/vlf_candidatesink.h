// What a channel array hands each judged channel to: the detector that
// drives the array records a detection candidate for it.
#ifndef TARSEL_FACEFINDER_VLF_CANDIDATESINK_H_
#define TARSEL_FACEFINDER_VLF_CANDIDATESINK_H_

#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/detector/vlf_patch.h"
#include "tarsel_legacy/modules/detector/vlf_specs.h"

class vlf_CandidateSink {
 public:
  virtual ~vlf_CandidateSink() = default;
  // The channel at |positionA| (in the selection, or in the channel list
  // when all are evaluated) judged |patchA| as |opinionA|; |specsA| is its
  // pose.
  virtual void addCandidate(const vlf_Patch& patchA, const vlf_Opinion& opinionA,
                            const vlf_Specs& specsA, int32 positionA) const = 0;
};

#endif  // TARSEL_FACEFINDER_VLF_CANDIDATESINK_H_
