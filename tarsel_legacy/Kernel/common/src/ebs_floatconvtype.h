// How a floating value becomes an integer where a caller chooses it.
#ifndef TARSEL_COMMON_EBS_FLOATCONVTYPE_H_
#define TARSEL_COMMON_EBS_FLOATCONVTYPE_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

enum ebs_FloatConvType : int32 {
  ebs_ROUND = 1,  // floor(v + 0.5)
  ebs_FLOOR = 2,
  ebs_CEIL = 3,
};

#endif  // TARSEL_COMMON_EBS_FLOATCONVTYPE_H_
