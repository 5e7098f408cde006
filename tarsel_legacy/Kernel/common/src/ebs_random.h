// The minimal-standard multiplicative random steps (16807 mod 2^31 - 1).
#ifndef TARSEL_COMMON_EBS_RANDOM_H_
#define TARSEL_COMMON_EBS_RANDOM_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// The seed brought into [1, 2147483646], times 16807 mod 2147483647.
uint32 ebs_randomNext(uint32 seedA);
// The next step from the seed round(u * 2147483647), as a value in (0, 1).
double ebs_randomUnit(double uA);

#endif  // TARSEL_COMMON_EBS_RANDOM_H_
