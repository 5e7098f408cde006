// The retirement message of the clustering relators that can no longer be
// loaded from a module file: the class, the module that holds it and the
// module to use instead, then the support address of the build setting
// VESK_SUPPORT_ADDRESS (empty unless the build sets one).
#ifndef TARSEL_FACEFINDER_VFR_RETIREDRELATOR_H_
#define TARSEL_FACEFINDER_VFR_RETIREDRELATOR_H_

// Throws the message after "<signatureA>:\n".
[[noreturn]] void vfr_throwRetired(const char* signatureA, const char* classNameA,
                                   const char* oldModuleA, const char* newModuleA);

#endif  // TARSEL_FACEFINDER_VFR_RETIREDRELATOR_H_
