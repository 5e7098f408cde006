// The stages of the composite bit features: a list of bit features, each
// with a threshold (and optionally a weight), evaluated in order until the
// first stage whose activity falls below its threshold.
#ifndef TARSEL_BITFEATURE_VBF_STAGES_H_
#define TARSEL_BITFEATURE_VBF_STAGES_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"

// "feature arr" when an element is no bit feature or reads beyond the
// first stage's patch, "thr arr" (and "wgt arr", when |weightsA| is given
// and not empty) when it is shorter than the stage array; null when the
// stages agree.
const char* vbf_inconsistentStages(const ebs_ObjectArr& stagesA, const ebs_FloatArr& thrA,
                                   const ebs_FloatArr* weightsA);

// The first stage, null without one.
const vbf_Feature* vbf_firstStage(const ebs_ObjectArr& stagesA);

// The activity of the first |countA| stages: 1 without stages; after a
// stage whose margin a − t is negative (Σ w·(a − t) − n) / 2n, else
// (n + Σ w·(a − t)) / 2n, each w 1 when |weightsA| is null.
float vbf_stagedActivity(const ebs_ObjectArr& stagesA, int32 countA, const float* thrA, const float* weightsA,
                         const uint32* wordsA);

#endif  // TARSEL_BITFEATURE_VBF_STAGES_H_
