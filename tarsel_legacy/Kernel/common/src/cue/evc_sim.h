// The similarity of two cues in their packed export forms, dispatched on
// the class ids the arrays carry: compact cues, and cue arrays of them.
#ifndef TARSEL_CUE_EVC_SIM_H_
#define TARSEL_CUE_EVC_SIM_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// Two compact cues: their packed similarity (standard sigmoid map); a
// compact cue and a cue array (either order), or a cue array first: the
// largest similarity over the array's elements (0 without any). Sizes are
// in words; an array shorter than 2 words, an element that does not fit
// its array, and any other pair of classes throw.
float evc_sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA);
// The sizes taken from each array's word 0 (bytes).
float evc_sim(const uint32* arr1A, const uint32* arr2A);

#endif  // TARSEL_CUE_EVC_SIM_H_
