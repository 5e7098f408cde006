/*
 * Formats and throws the array allocation error; PRId64 matches the 64-bit count and element size
 * in the format.
 */
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

#include <cinttypes>

void ert_throwAllocationError(const char* functionA, int64 unitsA,
                              int64 unitSizeA) {
  throw ert_Error("%s:\nFailed to allocate %" PRId64 " untits of %" PRId64
                  " bytes\n",
                  functionA, unitsA, unitSizeA);
}
