// The transform that computes the cue images a Gabor cue class is compared
// with: pyramid, homogeneous or spatial, chosen by the cue class and a
// precision number.
#ifndef TARSEL_GABORCUE_EGC_CREATETRAFO_H_
#define TARSEL_GABORCUE_EGC_CREATETRAFO_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

// Magnitude jets (and derived): precision 0 the pyramid transform, 1 the
// homogeneous one, 2 the pyramid one reading between pixels, any other the
// spatial transform; magnitude/phase jets (and derived): 0 pyramid, 1
// homogeneous, any other spatial. Each with a copy of |gaborParamA|,
// created through the registry; another cue class throws "cannot create
// trfo object".
ebs_ObjectPtr egc_createTrafo(const ebs_ClassId& cueCidA, const egc_GaborParam& gaborParamA,
                              int32 precisionA);

#endif  // TARSEL_GABORCUE_EGC_CREATETRAFO_H_
