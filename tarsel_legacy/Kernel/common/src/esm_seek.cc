/*
 * Computes the absolute position a seek asks for, with one rule for the base, overflow and
 * negative results.
 */
#include "tarsel_legacy/Kernel/common/src/esm_seek.h"

bool esm_seekTarget(int64 indexA, int32 seekTypeA, int64 currentA,
                    int64 lengthA, int64* targetA) {
  int64 baseL = 0;
  switch (seekTypeA) {
    case 0:
      break;
    case 1:
      baseL = currentA;
      break;
    case 2:
      baseL = lengthA;
      break;
    default:
      // |targetA| is not written in this case.
      return false;
  }
  int64 targetL = 0;
  // A sum can overflow only in the direction of |indexA|, so its sign picks the limit. Without
  // overflow, base 10 and index -15 give -5, stored as 0.
  if (__builtin_add_overflow(baseL, indexA, &targetL))
    targetL = indexA > 0 ? INT64_MAX : 0;
  *targetA = targetL < 0 ? 0 : targetL;
  return true;
}
