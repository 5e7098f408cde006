// Which part of a complex or magnitude/phase value a conversion to a real
// value takes.
#ifndef TARSEL_COMMON_EBS_CMPLCONVTYPE_H_
#define TARSEL_COMMON_EBS_CMPLCONVTYPE_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

enum ebs_CmplConvType : int32 {
  ebs_CMPL_REAL = 1,  // magnitude/phase: magnitude × cosine
  ebs_CMPL_IMAG = 2,  // magnitude/phase: magnitude × sine
  ebs_CMPL_ABS = 3,   // the magnitude
};

#endif  // TARSEL_COMMON_EBS_CMPLCONVTYPE_H_
