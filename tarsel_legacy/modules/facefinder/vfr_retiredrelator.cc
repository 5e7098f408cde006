/*
 * Formats the strings given by the caller and the support address fixed at build time into one
 * ert_Error and throws it, so control does not come back to the caller.
 */
#include "tarsel_legacy/modules/facefinder/vfr_retiredrelator.h"

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The build setting; empty when the build names no address.
#ifdef VESK_SUPPORT_ADDRESS
constexpr const char* retiredSupportAddress = VESK_SUPPORT_ADDRESS;
#else
constexpr const char* retiredSupportAddress = "";
#endif

}  // namespace

void vfr_throwRetired(const char* signatureA, const char* classNameA, const char* oldModuleA,
                      const char* newModuleA) {
  // The arguments fill the conversions in order, so the module being left comes before the one to
  // switch to.
  throw ert_Error(
      "%s:\n%s is deprecated and can no longer be used.\n\nIf this error occurs while loading "
      "relator module %s, please switch\nto %s. For questions contact %s\n\n",
      signatureA, classNameA, oldModuleA, newModuleA, retiredSupportAddress);
}
