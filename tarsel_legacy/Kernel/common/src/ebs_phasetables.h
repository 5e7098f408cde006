// The library's fixed phase tables: sines and cosines at half steps of
// pi/256, and the arctangent of i/16384 in units of pi/32768.
#ifndef TARSEL_COMMON_EBS_PHASETABLES_H_
#define TARSEL_COMMON_EBS_PHASETABLES_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

inline constexpr int32 ebs_phaseTableSize = 512;
inline constexpr int32 ebs_atanTableSize = 16385;

// Fills the tables once; later calls do nothing.
void ebs_initPhaseTables();
// sin((i + 0.5) * pi / 256), i = 0 to 511.
const float* ebs_sinTable();
// cos((i + 0.5) * pi / 256), i = 0 to 511.
const float* ebs_cosTable();
// round(atan(i / 16384) * 32768 / pi), i = 0 to 16384.
const int16* ebs_atanTable();

#endif  // TARSEL_COMMON_EBS_PHASETABLES_H_
