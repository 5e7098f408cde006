// The seek rule the input streams share.
#ifndef TARSEL_COMMON_ESM_SEEK_H_
#define TARSEL_COMMON_ESM_SEEK_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// The position a seek asks for: type 0 from the start, 1 from |currentA|, 2
// from |lengthA|; sums saturate and negative positions become 0. False for
// any other type.
bool esm_seekTarget(int64 indexA, int32 seekTypeA, int64 currentA,
                    int64 lengthA, int64* targetA);

#endif  // TARSEL_COMMON_ESM_SEEK_H_
